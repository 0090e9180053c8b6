// Cropping, tiling, canvas size, rotation with crop, rounded corners, radial stretch, reflection
// and perspective drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

namespace {
struct TCounts {
  int finished = 0, saved = 0;
  void Hook(TPixoProc& p) {
    p.OnFinishWork = [this](TObject*) { ++finished; };
    p.OnSaveUndo = [this](TObject*, TPxUndoSource) { ++saved; };
  }
};

// A picture of background colour bg with a rectangle (inclusive) of colour fg.
std::unique_ptr<TPxBitmap> Framed(int32_t w, int32_t h, TColor bg, TColor fg, TRect r) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  b->Fill(bg);
  b->FillRect(r.Left, r.Top, r.Right, r.Bottom, fg);
  return b;
}
}  // namespace

TEST(Crop, RectanglesClippingAndTheFullPicture) {
  TObject owner;
  TPixoProc p(&owner);
  TCounts n;
  n.Hook(p);
  auto b = RandomPicture(30, 20, px24RGB, 1);
  b->AlphaChannel()->Fill(9);
  b->AlphaChannel()->SetPixels_px8(10, 10, 77);
  TPxBitmap orig(b.get());
  p.SetAttachedPxBitmap(b.get());
  p.Crop(10, 10, 19, 19);
  ASSERT_EQ(b->Width(), 10);
  ASSERT_EQ(b->Height(), 10);
  EXPECT_EQ(b->GetPixels_px24RGB(0, 0), orig.GetPixels_px24RGB(10, 10));
  EXPECT_EQ(b->GetPixels_px24RGB(9, 9), orig.GetPixels_px24RGB(19, 19));
  EXPECT_EQ(b->AlphaChannelOpt()->Width(), 10);
  EXPECT_EQ(b->AlphaChannelOpt()->GetPixels_px8(0, 0), 77);
  EXPECT_EQ(p.UndoCaptions(0), "Crop 10, 10, 19, 19");
  EXPECT_EQ(n.finished, 1);
  EXPECT_EQ(n.saved, 1);

  // The full picture, an empty rectangle and one wholly outside: nothing, not even a notice.
  p.Crop(0, 0, 9, 9);
  p.Crop(TRect{5, 5, 2, 2});
  p.Crop(20, 20, 30, 30);
  EXPECT_EQ(n.finished, 1);
  EXPECT_EQ(n.saved, 1);
  EXPECT_EQ(b->Width(), 10);
  // Partly outside: clipped.
  p.Crop(-5, -5, 4, 2);
  EXPECT_EQ(b->Width(), 5);
  EXPECT_EQ(b->Height(), 3);
  EXPECT_EQ(b->GetPixels_px24RGB(0, 0), orig.GetPixels_px24RGB(10, 10));

  // A wrapped platform bitmap is cut itself.
  TBitmap vcl;
  vcl.SetPixelFormat(pf24bit);
  vcl.SetSize(12, 8);
  static_cast<uint8_t*>(vcl.ScanLine(3))[2 * 3] = 99;
  TPixoProc q;
  q.SetAttachedBitmap(&vcl);
  q.Crop(2, 3, 5, 6);
  EXPECT_EQ(vcl.Width(), 4);
  EXPECT_EQ(vcl.Height(), 4);
  EXPECT_EQ(static_cast<uint8_t*>(vcl.ScanLine(0))[0], 99);
}

TEST(Crop, AutomaticCrops) {
  TPixoProc p;
  TCounts n;
  n.Hook(p);
  // A uniform background around an object: its box.
  auto obj = Framed(40, 30, 0xFFFFFF, 0x203040, TRect{7, 5, 20, 11});
  obj->SetPixels_px24RGB(25, 20, TRGB{250, 250, 250});  // within tolerance 10 of white
  p.SetAttachedPxBitmap(obj.get());
  EXPECT_EQ(p.AutoCrop(10, static_cast<TColor>(0xFFFFFF), false), (TRect{7, 5, 20, 11}));
  EXPECT_EQ(obj->Width(), 40);
  EXPECT_EQ(p.AutoCrop(10, TRGB{255, 255, 255}, true), (TRect{7, 5, 20, 11}));
  EXPECT_EQ(obj->Width(), 14);
  EXPECT_EQ(obj->Height(), 7);

  // A one-pixel frame of another colour: the full rectangle; background everywhere: the full
  // rectangle and nothing cut.
  auto frame = Framed(12, 9, 0x0000FF, 0xFFFFFF, TRect{1, 1, 10, 7});
  p.SetAttachedPxBitmap(frame.get());
  EXPECT_EQ(p.AutoCrop(0, static_cast<TColor>(0xFFFFFF), true), (TRect{0, 0, 11, 8}));
  auto plain = Framed(12, 9, 0xFFFFFF, 0xFFFFFF, TRect{0, 0, 0, 0});
  p.SetAttachedPxBitmap(plain.get());
  const int before = n.finished;
  EXPECT_EQ(p.AutoCrop(0, static_cast<TColor>(0xFFFFFF), true), (TRect{0, 0, 11, 8}));
  EXPECT_EQ(plain->Width(), 12);
  EXPECT_EQ(n.finished, before);

  // A dark border around bright content: the content's box; BorderRate <= 0: the full rectangle.
  auto border = Framed(20, 20, 0x000000, 0xC8C8C8, TRect{3, 3, 16, 16});
  p.SetAttachedPxBitmap(border.get());
  EXPECT_EQ(p.AutoCrop2(0, true), (TRect{0, 0, 19, 19}));
  EXPECT_EQ(p.AutoCrop2(2, false), (TRect{3, 3, 16, 16}));
  EXPECT_EQ(border->Width(), 20);
  p.AutoCrop2(2, true);
  EXPECT_EQ(border->Width(), 14);

  // The transparent border, cut without an undo state; a transparent picture stays whole.
  TObject owner;
  TPixoProc q(&owner);
  TCounts m;
  m.Hook(q);
  auto t = RandomPicture(16, 12, px24RGB, 2);
  t->AlphaChannel()->Fill(0);
  q.SetAttachedPxBitmap(t.get());
  q.CropTransparentBorder();
  EXPECT_EQ(t->Width(), 16);
  t->AlphaChannel()->FillRect(4, 2, 9, 6, 30);
  q.CropTransparentBorder();
  EXPECT_EQ(t->Width(), 6);
  EXPECT_EQ(t->Height(), 5);
  EXPECT_EQ(m.saved, 0);
  EXPECT_EQ(q.UndoCount(), 0);
  EXPECT_TRUE(q.AutoUndo());
}

TEST(CanvasGeometry, TilesCanvasSizeAndRotateAndCrop) {
  TObject owner;
  TPixoProc p(&owner);
  TCounts n;
  n.Hook(p);
  auto b = RandomPicture(5, 4, px24RGB, 3);
  b->AlphaChannel()->Fill(200);
  TPxBitmap orig(b.get());
  p.SetAttachedPxBitmap(b.get());
  p.MakeTile(1, 1);
  EXPECT_TRUE(SamePixels(*b, orig));
  p.MakeTile(3, 2);
  ASSERT_EQ(b->Width(), 15);
  ASSERT_EQ(b->Height(), 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 15; ++x) {
      ASSERT_EQ(b->GetPixels_px24RGB(x, y), orig.GetPixels_px24RGB(x % 5, y % 4));
      ASSERT_EQ(b->AlphaChannelOpt()->GetPixels_px8(x, y), 200);
    }
  EXPECT_EQ(p.UndoCaptions(0), "MakeTile 3, 2");
  p.MakeTile(0, 2);  // no tiles: nothing
  EXPECT_EQ(b->Width(), 15);

  // Canvas size: centred, new area in the background.
  p.SetBackground(0x00FF00);
  auto c = RandomPicture(30, 20, px24RGB, 4);
  TPxBitmap corig(c.get());
  p.SetAttachedPxBitmap(c.get());
  const int saved = n.saved;
  p.ImageResize(30, 20, pxhCenter, pxvCenter, 255);
  EXPECT_EQ(n.saved, saved);
  p.ImageResize(50, 20, pxhCenter, pxvTop, 255);
  EXPECT_EQ(p.UndoCaptions(0), "ImageResize 50,20");
  ASSERT_EQ(c->Width(), 50);
  EXPECT_EQ(c->GetPixels_px24RGB(9, 3), (TRGB{0, 255, 0}));
  EXPECT_EQ(c->GetPixels_px24RGB(10, 3), corig.GetPixels_px24RGB(0, 3));
  EXPECT_EQ(c->GetPixels_px24RGB(40, 3), (TRGB{0, 255, 0}));

  // Rotate and crop: one undo state, the upright rectangle whose turned box is the picture.
  auto r = RandomPicture(60, 40, px24RGB, 5);
  p.SetAttachedPxBitmap(r.get());
  const int undos = p.UndoCount();
  n.saved = 0;
  p.RotateAndCrop(10, true, pxrBilinear);
  EXPECT_EQ(n.saved, 1);
  EXPECT_EQ(p.UndoCaptions(0), "RotateAndCrop");
  EXPECT_LE(p.UndoCount(), std::max(undos, 1) + 1);
  const double a = 10 * 3.14159265358979323846 / 180;
  const int32_t i = r->Width(), h = r->Height();
  EXPECT_LT(i, 60);
  EXPECT_LT(h, 40);
  EXPECT_NEAR(std::trunc(std::cos(a) * i + std::sin(a) * h), 60, 1);
  EXPECT_NEAR(std::trunc(std::cos(a) * h + std::sin(a) * i), 40, 1);
}

TEST(CanvasGeometry, RoundedCornersRadialStretchAndReflection) {
  TPixoProc p;
  TCounts n;
  n.Hook(p);
  auto b = RandomPicture(40, 30, px24RGB, 6);
  p.SetAttachedPxBitmap(b.get());
  p.RoundImage(8, 6);
  TPxBitmap* a = b->AlphaChannelOpt();
  ASSERT_NE(a, nullptr);
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}}) EXPECT_EQ(a->GetPixels_px8(x, y), 0) << x << "," << y;
  EXPECT_EQ(a->GetPixels_px8(20, 15), 255);
  EXPECT_EQ(a->GetPixels_px8(8, 0), 0);  // the curve ends at (RoundWidth, 0)
  EXPECT_EQ(a->GetPixels_px8(9, 0), 255);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(a->GetPixels_px8(x, y), a->GetPixels_px8(39 - x, y));
  EXPECT_FALSE(a->Full());

  // Radial stretch: D = 1 the identity; D = 0.5 twice as large about the centre.
  auto s = RandomPicture(21, 15, px24RGB, 7);
  TPxBitmap sorig(s.get());
  p.SetAttachedPxBitmap(s.get());
  p.RadialStretch(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0x00FF00);
  EXPECT_TRUE(SamePixels(*s, sorig));
  p.RadialStretch(0, 0, 0, 0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5, 0x00FF00);
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 21; ++x) {
      const int32_t sx = 10 + static_cast<int32_t>(std::nearbyint((x - 10) * 0.5));
      const int32_t sy = 7 + static_cast<int32_t>(std::nearbyint((y - 7) * 0.5));
      ASSERT_EQ(s->GetPixels_px24RGB(x, y), sorig.GetPixels_px24RGB(sx, sy)) << x << "," << y;
    }
  // A channel pulled from outside takes that channel of the empty colour.
  p.RadialStretch(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0x00FF00);
  EXPECT_EQ(s->GetPixels_px24RGB(0, 0).b, 0);

  // Reflection: twice as high, the mirror next to the line nearly as opaque as the source.
  auto f = RandomPicture(10, 8, px24RGB, 8);
  TPxBitmap forig(f.get());
  p.SetAttachedPxBitmap(f.get());
  p.Reflection(0, 255, 100);
  ASSERT_EQ(f->Height(), 16);
  TPxBitmap* fa = f->AlphaChannelOpt();
  ASSERT_NE(fa, nullptr);
  for (int32_t x = 0; x < 10; ++x) {
    EXPECT_EQ(f->GetPixels_px24RGB(x, 8), forig.GetPixels_px24RGB(x, 7));
    EXPECT_EQ(f->GetPixels_px24RGB(x, 15), forig.GetPixels_px24RGB(x, 0));
    EXPECT_EQ(fa->GetPixels_px8(x, 8), static_cast<int>(7.0 / 8 * 255));  // Trunc(7/8 x 255)
    EXPECT_EQ(fa->GetPixels_px8(x, 15), 0);
    EXPECT_EQ(fa->GetPixels_px8(x, 0), 255);
  }
  EXPECT_FALSE(fa->Full());
}

TEST(Perspective, QuadrilateralsAndProjection) {
  TPixoProc p;
  TCounts n;
  n.Hook(p);
  auto src = RandomPicture(20, 16, px24RGB, 9);
  TPxBitmap dst(30, 24, px24RGB);
  dst.Fill(0);
  p.SetAttachedPxBitmap(&dst);
  // Corner to corner: the inverse of the affine map x -> 19/20 x, y -> 15/16 y, half-pixel offset.
  p.PerspectiveDraw(src.get(), 0, 0, 19, 0, 19, 15, 0, 15, -1, -1, false);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const auto sx = static_cast<int32_t>(x * 20.0 / 19 + 0.5), sy = static_cast<int32_t>(y * 16.0 / 15 + 0.5);
      if (sx >= 20 || sy >= 16) continue;
      ASSERT_EQ(dst.GetPixels_px24RGB(x, y), src->GetPixels_px24RGB(sx, sy)) << x << "," << y;
    }
  EXPECT_EQ(dst.GetPixels_px24RGB(25, 20), (TRGB{0, 0, 0}));
  EXPECT_EQ(n.finished, 1);

  // x0 = x1, a degenerate (collinear) quadrilateral and a projection through the eye draw nothing.
  TPxBitmap before(&dst);
  p.PerspectiveDraw(src.get(), 5, 0, 5, 10, 19, 15, 0, 15, -1, -1, true);
  p.PerspectiveDraw(src.get(), 0, 0, 10, 10, 20, 20, 5, 5, -1, -1, true);
  const TPxQuadCoords none = p.ProjectDraw(src.get(), 15, 12, 1.0, -10, 0, 0, 0, 90, -1, -1, true);
  EXPECT_TRUE(SamePixels(dst, before));
  EXPECT_EQ(none.x0, 0);
  EXPECT_EQ(none.x2, 0);

  // Without rotation: the upright rectangle centred on the point, for both overloads.
  TPxBitmap canvas(100, 80, px24RGB);
  canvas.Fill(0);
  p.SetAttachedPxBitmap(&canvas);
  auto wide = RandomPicture(40, 20, px24RGB, 10);
  TPxQuadCoords q = p.ProjectDraw(wide.get(), 50, 40, 1.0, 300, 0, 0, 0, 0, -1, -1, true);
  EXPECT_EQ(std::vector<int32_t>({q.x0, q.y0, q.x1, q.y1, q.x2, q.y2, q.x3, q.y3}),
            std::vector<int32_t>({30, 30, 70, 30, 70, 50, 30, 50}));
  q = p.ProjectDraw(wide.get(), 50, 40, 20, 20, 300, 0, 0, 0, 0, -1, -1, true);
  EXPECT_EQ(std::vector<int32_t>({q.x0, q.y0, q.x2, q.y2}), std::vector<int32_t>({40, 35, 60, 45}));

  // The reflection below keeps its alpha within the specular limits.
  TPxBitmap stage(100, 120, px24RGB);
  stage.Fill(0);
  stage.AlphaChannel()->Fill(0);
  p.SetAttachedPxBitmap(&stage);
  q = p.ProjectDraw(wide.get(), 50, 40, 1.0, 300, 0, 0, 20, 0, 0, 128, false);
  TPxBitmap* sa = stage.AlphaChannelOpt();
  ASSERT_NE(sa, nullptr);
  int reflected = 0;
  for (int32_t y = std::max(q.y2, q.y3) + 1; y < 120; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      ASSERT_LE(sa->GetPixels_px8(x, y), 128) << x << "," << y;
      reflected += stage.GetPixels_px24RGB(x, y) != TRGB{0, 0, 0};
    }
  EXPECT_GT(reflected, 100);
}
