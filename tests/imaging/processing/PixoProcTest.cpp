#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorReduce.h"
#include "imaging/processing/PxProcGeometry.h"
#include "imaging/processing/PxStatistics.h"

namespace {
struct TEvents {
  std::vector<int32_t> progress;
  int32_t finished = 0, saved = 0;
  void Hook(TPixoProc& p) {
    p.OnProgress = [this](TObject*, int32_t v) { progress.push_back(v); };
    p.OnFinishWork = [this](TObject*) { ++finished; };
    p.OnSaveUndo = [this](TObject*, TPxUndoSource) { ++saved; };
  }
};

std::unique_ptr<TPxBitmap> Uniform(int32_t w, int32_t h, TRGB c) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  b->Fill(RGB(c.r, c.g, c.b));
  return b;
}
}  // namespace

TEST(PixoProc, UndoStacks) {
  TObject owner;
  EXPECT_TRUE(TPixoProc(&owner).AutoUndo());
  auto pic = Uniform(4, 3, TRGB{1, 2, 3});
  auto p = TPixoProc::CreateFromBitmap(pic.get());
  EXPECT_FALSE(p->AutoUndo());
  EXPECT_EQ(p->PixoVersion(), "1.0.0");
  TEvents ev;
  ev.Hook(*p);
  p->Flip(fdHorizontal);  // no owner: no undo entry
  EXPECT_EQ(p->UndoCount(), 0);

  // Limit 1: each entry replaces the previous one.
  p->SaveUndoCaptioned("A");
  p->SaveUndoCaptioned("B");
  EXPECT_EQ(p->UndoCount(), 1);
  EXPECT_EQ(p->UndoCaptions(0), "B");
  EXPECT_EQ(p->UndoCaptions(5), "");
  // Limit 0: nothing stored, no event, no caption changed.
  p->SetUndoLimit(0);
  const int32_t events = ev.saved;
  p->SaveUndoCaptioned("C");
  EXPECT_EQ(ev.saved, events);
  EXPECT_EQ(p->UndoCaptions(0), "B");

  // Three entries: peeking counts from the oldest, restoring and clearing from the latest.
  p->SetUndoLimit(5);
  p->ClearAllUndo();
  for (uint8_t v : {10, 20, 30}) {
    pic->Fill(RGB(v, v, v));
    p->SaveUndo(pxuImage);
  }
  p->SaveUndo(pxuSelection);  // needs a view: nothing stored
  EXPECT_EQ(p->UndoCount(), 3);
  EXPECT_EQ(p->UndoPeekAt(0), pxuImage);
  EXPECT_EQ(p->UndoPeekAt(3), pxuUnknown);
  pic->Fill(RGB(99, 99, 99));
  p->UndoAt(0, true);
  EXPECT_EQ(pic->GetPixels_px24RGB(0, 0).r, 30);
  p->RedoAt(0);
  EXPECT_EQ(pic->GetPixels_px24RGB(0, 0).r, 99);
  EXPECT_EQ(p->UndoCount(), 3);
  EXPECT_EQ(p->RedoCount(), 1);
  p->UndoAt(2);
  EXPECT_EQ(pic->GetPixels_px24RGB(0, 0).r, 10);
  p->ClearUndoAt(0);
  p->UndoAt(0);
  EXPECT_EQ(pic->GetPixels_px24RGB(0, 0).r, 20);
  // An inclusive rectangle back from the latest entry.
  pic->Fill(0);
  p->UndoRect(2, 1, 1, 0);
  EXPECT_EQ(pic->GetPixels_px24RGB(1, 0).r, 20);
  EXPECT_EQ(pic->GetPixels_px24RGB(2, 1).r, 20);
  EXPECT_EQ(pic->GetPixels_px24RGB(3, 1).r, 0);

  // A picture narrower than 2 pixels is not stored, but the event fires.
  TPxBitmap thin(1, 100, px24RGB);
  auto q = TPixoProc::CreateFromBitmap(&thin);
  TEvents ev2;
  ev2.Hook(*q);
  q->SaveUndo(pxuImage);
  EXPECT_EQ(q->UndoCount(), 0);
  EXPECT_EQ(ev2.saved, 1);
}

TEST(PixoProc, FormatPreparationAndFrame) {
  TPxBitmap one(8, 2, px1g);
  one.Fill(1);
  auto p = TPixoProc::CreateFromBitmap(&one);
  // px1g to px24RGB (after trying px8g, px16g, px32f).
  EXPECT_TRUE(p->PrepareBitmap(PxFormatSet({px24RGB})));
  EXPECT_EQ(one.PixelFormat(), px24RGB);
  // px24RGB to px32f: its own row does not list px32f, so the fallback order picks it.
  EXPECT_TRUE(p->PrepareBitmap(PxFormatSet({px32f, px48RGB})));
  EXPECT_EQ(one.PixelFormat(), px48RGB);
  one.SetPixelFormat(px24RGB);
  EXPECT_TRUE(p->PrepareBitmap(PxFormatSet({px32f})));
  EXPECT_EQ(one.PixelFormat(), px32f);
  p->SetAutoConvertFormat(false);
  EXPECT_FALSE(p->PrepareBitmap(PxFormatSet({px24RGB})));
  EXPECT_EQ(one.PixelFormat(), px32f);
  EXPECT_TRUE(p->PrepareBitmap(0));

  // A wrapped platform bitmap: changes reach it, its alpha channel is dropped by Update.
  TBitmap vcl;
  vcl.SetPixelFormat(pf24bit);
  vcl.SetSize(6, 4);
  auto v = TPixoProc::CreateFromBitmap(&vcl);
  int32_t changes = 0;
  vcl.OnChange = [&](TObject*) { ++changes; };
  v->ConvertToBWThreshold(128);
  EXPECT_GT(changes, 0);

  // Grey of a one-row rectangle: the last row reports a little over 100 (here 200).
  TPxBitmap g(4, 1, px24RGB);
  g.Fill(RGB(255, 0, 0));
  std::vector<int32_t> prog;
  GrayscaleRect(&g, 0, 0, 4, 1, [&](TObject*, int32_t v) { prog.push_back(v); });
  EXPECT_EQ(prog, std::vector<int32_t>{200});
  EXPECT_EQ(g.GetPixels_px24RGB(3, 0), (TRGB{53, 53, 53}));
}

TEST(PixoProc, GeometryOperations) {
  auto pic = RandomPicture(40, 30, px24RGB, 6);
  TObject owner;
  TPixoProc p(&owner);
  p.SetAttachedPxBitmap(pic.get());
  TEvents ev;
  ev.Hook(p);
  p.Resample(40, 30, rfTriangle, false);  // the current size: nothing at all
  EXPECT_EQ(p.UndoCount(), 0);
  EXPECT_EQ(ev.finished, 0);
  p.Resample(20, -1, rfLanczos3, false);
  EXPECT_EQ(pic->Width(), 20);
  EXPECT_EQ(pic->Height(), 15);
  EXPECT_EQ(p.UndoCaptions(0), "Resample 20, -1");
  EXPECT_EQ(ev.finished, 1);
  EXPECT_EQ(ev.progress.back(), 100);
  TPxBitmap target;
  p.ResampleTo(&target, 400, 300, rfMitchell, true);
  EXPECT_EQ(target.Width(), 400);
  EXPECT_EQ(target.Height(), 300);
  EXPECT_EQ(pic->Width(), 20);
  p.Rotate(0, true, pxrFast, 0);
  EXPECT_EQ(ev.finished, 2);
  p.SetBackground(RGB(0, 255, 0));
  p.Rotate(90, true, pxrFast, static_cast<TColor>(-1));
  EXPECT_EQ(pic->Width(), 15);
  EXPECT_EQ(p.UndoCaptions(0), "Rotate 90.00");
  p.Rotate(10, true, pxrFast, static_cast<TColor>(-1));
  EXPECT_EQ(pic->GetPixels_px24RGB(0, 0), (TRGB{0, 255, 0}));
  p.Flip(fdVertical);
  EXPECT_EQ(p.UndoCaptions(0), "Flip");
  p.Undo();
  p.Flip(fdVertical);
  TPxBitmap flipped(pic.get());
  p.Undo();
  p.Flip(fdVertical);
  EXPECT_TRUE(SamePixels(flipped, *pic));
}

TEST(PixoProc, ColourReduction) {
  // Mid grey dithered: level 32, white where the matrix is below 32 (half, in the 8 x 8 pattern).
  auto grey = Uniform(16, 16, TRGB{128, 128, 128});
  auto p = TPixoProc::CreateFromBitmap(grey.get());
  p->ConvertTo(2, pxOrdered);
  ASSERT_EQ(grey->PixelFormat(), px1g);
  int32_t white = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      white += grey->GetPixels_px1g(x, y);
      EXPECT_EQ(grey->GetPixels_px1g(x, y), PxBayerMatrix[x % 8][y % 8] < 32);
    }
  EXPECT_EQ(white, 128);
  auto pure = Uniform(8, 8, TRGB{255, 255, 255});
  p->SetAttachedPxBitmap(pure.get());
  p->ConvertTo(2, pxOrdered);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_TRUE(pure->GetPixels_px1g(x, y));
  auto almost = Uniform(8, 8, TRGB{255, 255, 250});  // red 250: level 63
  p->SetAttachedPxBitmap(almost.get());
  p->ConvertTo(2, pxOrdered);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(almost->GetPixels_px1g(x, y), PxBayerMatrix[x][y] != 63);

  // Two colours through the threshold give a black and white palette.
  auto two = RandomPicture(9, 9, px24RGB, 3);
  p->SetAttachedPxBitmap(two.get());
  TRGB pal[4] = {TRGB{9, 9, 9}, TRGB{9, 9, 9}, TRGB{9, 9, 9}, TRGB{9, 9, 9}};
  p->ConvertToPalette(2, pal, pxThreshold);
  EXPECT_EQ(two->PixelFormat(), px1g);
  EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(pal[1], (TRGB{255, 255, 255}));
  EXPECT_EQ(pal[2], (TRGB{9, 9, 9}));
  // Asked for one colour, only the one entry is written.
  auto single = RandomPicture(4, 4, px24RGB, 5);
  p->SetAttachedPxBitmap(single.get());
  p->ConvertToPalette(1, &pal[3], pxThreshold);
  EXPECT_EQ(pal[3], (TRGB{0, 0, 0}));
  // 1 bit back to 24: 13 pixels from one full table entry and five of the next.
  TPxBitmap row(13, 1, px1g);
  row.Fill(0);
  row.SetPixels_px1g(12, 0, true);
  p->SetAttachedPxBitmap(&row);
  p->ConvertTo24Bit();
  ASSERT_EQ(row.PixelFormat(), px24RGB);
  EXPECT_EQ(row.GetPixels_px24RGB(12, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(row.GetPixels_px24RGB(11, 0), (TRGB{0, 0, 0}));
  // On a 24-bit picture nothing happens, not even an undo entry.
  TObject owner;
  TPixoProc q(&owner);
  auto colour = RandomPicture(6, 6, px24RGB, 8);
  q.SetAttachedPxBitmap(colour.get());
  q.ConvertTo24Bit();
  EXPECT_EQ(q.UndoCount(), 0);
  // Above 1024 colours: unchanged, but undo and the end of the operation happen.
  TEvents ev;
  ev.Hook(q);
  TPxBitmap before(colour.get());
  q.ConvertTo(2000, pxOrdered);
  EXPECT_TRUE(SamePixels(before, *colour));
  EXPECT_EQ(q.UndoCount(), 1);
  EXPECT_EQ(q.UndoCaptions(0), "ConvertTo 2000");
  EXPECT_EQ(ev.finished, 1);
  // 3 .. 1024: quantised in place, staying 24-bit, every pixel a palette colour.
  TRGB pal16[16];
  q.ConvertToPalette(16, pal16, pxOrdered);
  EXPECT_EQ(colour->PixelFormat(), px24RGB);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const TRGB c = colour->GetPixels_px24RGB(x, y);
      EXPECT_NE(std::find(pal16, pal16 + 16, c), pal16 + 16);
    }
}

TEST(PixoProc, QuantiserChoicesAndIndexMaps) {
  const int32_t saved = PxGetGlobalSettings()->ColorReductionAlgorithm();
  PxGetGlobalSettings()->SetColorReductionAlgorithm(-1);
  auto pic = RandomPicture(50, 40, px24RGB, 12);
  TRGB pal[256];
  {
    const TPxQuantizer q127(pic.get(), pal, 127);
    EXPECT_TRUE(q127.IndexByCell());  // median cut
    const TPxQuantizer q128(pic.get(), pal, 128);
    EXPECT_FALSE(q128.IndexByCell());  // NeuQuant
  }
  // A uniform colour: one exact entry whatever is asked.
  auto one = Uniform(5, 5, TRGB{1, 2, 3});
  pal[1] = TRGB{7, 7, 7};
  const TPxQuantizer u(one.get(), pal, 64);
  EXPECT_EQ(pal[0], (TRGB{1, 2, 3}));
  EXPECT_EQ(pal[1], (TRGB{7, 7, 7}));
  EXPECT_EQ(u.GetRGBIndex(TRGB{1, 2, 3}), 0);
  // Quantised in place: each pixel becomes the entry of its index.
  PxGetGlobalSettings()->SetColorReductionAlgorithm(1);
  TPxBitmap copy(pic.get());
  TRGB mc[64];
  QuantizeInPlace(&copy, 64, mc);
  const TPxQuantizer again(pic.get(), pal, 64);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 50; ++x)
      ASSERT_EQ(copy.GetPixels_px24RGB(x, y), mc[again.GetRGBIndex(pic->GetPixels_px24RGB(x, y))]);
  PxGetGlobalSettings()->SetColorReductionAlgorithm(saved);
}

TEST(PixoProc, HistogramAndStatistics) {
  // Histogram of a known picture: 2 x 1 red and white.
  TPxBitmap b(2, 1, px24RGB);
  b.SetPixels_px24RGB(0, 0, TRGB{0, 0, 255});
  b.SetPixels_px24RGB(1, 0, TRGB{255, 255, 255});
  auto p = TPixoProc::CreateFromBitmap(&b);
  THistogram h;
  p->GetHistogram(&h);
  EXPECT_EQ(h[255].r, 2u);
  EXPECT_EQ(h[0].g, 1u);
  EXPECT_EQ(h[255].b, 1u);
  EXPECT_EQ(h[53].gray, 1u);
  EXPECT_EQ(h[255].gray, 1u);
  EXPECT_EQ(p->CalcImageNumColors(), 2);
  EXPECT_EQ(p->CalcAverageRGB(), (TRGB{127, 127, 255}));
  // Reference means are of the non-zero values (255 in each channel): blue and green deviate by
  // sqrt(255^2 / 2), red not at all.
  EXPECT_NEAR(p->CalcStdDev(), 2 * std::sqrt(255.0 * 255 / 2) / 3, 1e-9);
  // A 1-bit picture counts 2 colours even when all black; grey pictures 0; a histogram of a 1-bit
  // picture converts it first.
  TPxBitmap bits(5, 5, px1g);
  bits.Fill(0);
  p->SetAttachedPxBitmap(&bits);
  EXPECT_EQ(p->CalcImageNumColors(), 2);
  p->GetHistogram(&h);
  EXPECT_EQ(bits.PixelFormat(), px24RGB);
  EXPECT_EQ(h[0].gray, 25u);
  TPxBitmap g(3, 3, px8g);
  p->SetAttachedPxBitmap(&g);
  EXPECT_EQ(p->CalcImageNumColors(), 0);
  // Without conversion a non-24-bit picture leaves the histogram untouched.
  p->SetAutoConvertFormat(false);
  h[7].r = 42;
  p->GetHistogram(&h);
  EXPECT_EQ(h[7].r, 42u);
  EXPECT_EQ(p->CalcStdDev(), 0);
  // An empty picture: no division by zero; a black picture's deviation is 0.
  TPxBitmap empty;
  p->SetAttachedPxBitmap(&empty);
  p->SetAutoConvertFormat(true);
  EXPECT_EQ(p->CalcStdDev(), 0);
  auto black = Uniform(3, 3, TRGB{0, 0, 0});
  p->SetAttachedPxBitmap(black.get());
  EXPECT_EQ(p->CalcStdDev(), 0);

  int32_t r, gg, bb;
  TPxBitmap row(3, 1, px24RGB);
  row.Fill(0);
  row.SetPixels_px24RGB(2, 0, TRGB{0, 0, 1});
  PxAverageColor(&row, r, gg, bb);
  EXPECT_EQ(r, 0);  // integer means per row
  PxAverageColor(&empty, r, gg, bb);
  EXPECT_EQ(r, 128);
  EXPECT_EQ(bb, 128);
  TPxBitmap g16(2, 1, px16g);
  g16.SetPixels_px16g(0, 0, 65535);
  g16.SetPixels_px16g(1, 0, 0);
  PxAverageColor(&g16, r, gg, bb);
  EXPECT_EQ(gg, 127);

  // Two colours to 1 bit: bit 0 is the darker whichever comes first; three colours: none.
  TPxBitmap bw(4, 2, px24RGB);
  bw.Fill(clWhite);
  bw.SetPixels_px24RGB(3, 1, TRGB{0, 0, 0});
  TRGB c0, c1;
  auto oneBit = TwoColorsTo1Bit(&bw, c0, c1);
  ASSERT_NE(oneBit, nullptr);
  EXPECT_EQ(c0, (TRGB{0, 0, 0}));
  EXPECT_EQ(c1, (TRGB{255, 255, 255}));
  EXPECT_FALSE(oneBit->GetPixels_px1g(3, 1));
  EXPECT_TRUE(oneBit->GetPixels_px1g(0, 0));
  bw.SetPixels_px24RGB(0, 0, TRGB{0, 0, 255});
  EXPECT_EQ(TwoColorsTo1Bit(&bw, c0, c1), nullptr);
}


TEST(PixoProc, SelectionsNarrowTheWork) {
  auto pic = RandomPicture(50, 40, px24RGB, 21);
  TPxBitmap before(pic.get());
  TPxMask sel;
  sel.AllocateBits(50, 40, 1);
  sel.SetRectangle(20, 30, 29, 34, 1);  // 10 x 5 at (20, 30)
  sel.SetPixel(20, 30, 0);                // one corner left out
  sel.SyncRect();
  TSelectingProc p;
  p.SetAttachedPxBitmap(pic.get());
  p.Selection = &sel;
  int32_t x1, y1, x2, y2;
  TPxBitmap* work;
  TPxMask* mask;
  ASSERT_TRUE(p.BeginImageProcessing(PxFormatSet({px24RGB}), x1, y1, x2, y2, "Test", work, mask));
  EXPECT_EQ(work->Width(), 10);
  EXPECT_EQ(work->Height(), 5);
  EXPECT_EQ(x2, 10);
  EXPECT_EQ(y2, 5);
  EXPECT_EQ(work->GetPixels_px24RGB(3, 2), before.GetPixels_px24RGB(23, 32));
  work->Fill(RGB(1, 2, 3));
  p.EndImageProcessing(work, mask);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 50; ++x) {
      const bool in = x >= 20 && x < 30 && y >= 30 && y < 35 && !(x == 20 && y == 30);
      ASSERT_EQ(pic->GetPixels_px24RGB(x, y), in ? (TRGB{3, 2, 1}) : before.GetPixels_px24RGB(x, y)) << x << "," << y;
    }
  // The average of a selection counts its selected pixels only.
  EXPECT_EQ(p.CalcAverageRGB(), (TRGB{3, 2, 1}));
  THistogram h;
  p.GetHistogram(&h);
  EXPECT_EQ(h[3].b, 49u);
  // A DIB of the selection: the box, the unselected corner in the fill colour.
  const std::vector<uint8_t> dib = SelectionToDIB(pic.get(), 96, 96, RGB(9, 9, 9), &sel);
  ASSERT_EQ(dib.size(), 44u + 32 * 5);
  const uint8_t* top = dib.data() + 40 + 32 * 4;  // rows bottom-up
  EXPECT_EQ(top[0], 9);
  EXPECT_EQ(top[3], 3);
}
