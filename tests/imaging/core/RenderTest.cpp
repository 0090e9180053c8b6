#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxRender.h"

namespace {
// A px24RGB picture whose pixel (x, y) is (red 10 * x, green 10 * y, blue 7).
std::unique_ptr<TPxBitmap> Numbered(int32_t w, int32_t h) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels_px24RGB(x, y, TRGB{7, static_cast<uint8_t>(10 * y), static_cast<uint8_t>(10 * x)});
  return b;
}

std::unique_ptr<TPxBitmap> Canvas(int32_t w, int32_t h, TColor c = clBlack) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  b->Fill(c);
  return b;
}

// Red and green of a destination pixel divided by 10: the source column and row it came from
// (-1 where the background shows).
std::pair<int, int> From(TPxBitmap& d, int32_t x, int32_t y) {
  const TRGB p = d.GetPixels_px24RGB(x, y);
  if (p.b != 7) return {-1, -1};
  return {p.r / 10, p.g / 10};
}

void Draw(TPxBitmap& src, TPxBitmap& dst, int32_t xd, int32_t yd, int32_t dxd, int32_t dyd, int32_t xs, int32_t ys,
          int32_t dxs, int32_t dys, int32_t Transparency = 255, double Opacity = 1,
          TPxRenderOperation op = pxlNormal, bool EnableAlpha = true) {
  src.RenderToTPxBitmap(&dst, nullptr, nullptr, nullptr, nullptr, xd, yd, dxd, dyd, xs, ys, dxs, dys, EnableAlpha,
                        false, Transparency, rfNone, true, op, Opacity);
}
}  // namespace

TEST(PxRender, ClipsAtTheDestinationEdges) {
  auto src = Numbered(4, 4);
  // One to one, starting two columns left of the destination: the source shifts by two.
  auto d = Canvas(6, 6);
  Draw(*src, *d, -2, 1, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(From(*d, 0, 1), std::make_pair(2, 0));
  EXPECT_EQ(From(*d, 1, 4), std::make_pair(3, 3));
  EXPECT_EQ(From(*d, 2, 1), std::make_pair(-1, -1));
  EXPECT_EQ(From(*d, 0, 0), std::make_pair(-1, -1));
  // Running past the right and bottom edges.
  d = Canvas(6, 6);
  Draw(*src, *d, 4, 4, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(From(*d, 5, 5), std::make_pair(1, 1));
  // Beyond the last column or row: nothing.
  d = Canvas(6, 6);
  Draw(*src, *d, 6, 0, 4, 4, 0, 0, 4, 4);
  Draw(*src, *d, 0, 6, 4, 4, 0, 0, 4, 4);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(From(*d, x, y), std::make_pair(-1, -1));
  // A source rectangle reaching past the source is cut to it and its last pixels repeat.
  d = Canvas(6, 6);
  Draw(*src, *d, 0, 0, 6, 6, 2, 2, 6, 6);
  EXPECT_EQ(From(*d, 1, 1), std::make_pair(3, 3));
  EXPECT_EQ(From(*d, 5, 5), std::make_pair(3, 3));
}

TEST(PxRender, ZoomBelowAndAboveOneToOne) {
  auto src = Numbered(8, 8);
  auto d = Canvas(4, 4);
  Draw(*src, *d, 0, 0, 4, 4, 0, 0, 8, 8);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(From(*d, x, y), std::make_pair(2 * x, 2 * y));

  auto small = Numbered(2, 2);
  d = Canvas(6, 6);
  Draw(*small, *d, 0, 0, 6, 6, 0, 0, 2, 2);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(From(*d, x, y), std::make_pair(x / 3, y / 3));

  // Enlarged three times and shown from one column left of the destination: the hidden column
  // takes Round(1 / 3) = 0 source columns, so the first visible columns still show column 0.
  d = Canvas(6, 6);
  Draw(*small, *d, -1, 0, 6, 6, 0, 0, 2, 2);
  EXPECT_EQ(From(*d, 0, 0), std::make_pair(0, 0));
  EXPECT_EQ(From(*d, 2, 0), std::make_pair(0, 0));
  EXPECT_EQ(From(*d, 3, 0), std::make_pair(1, 0));
  // Reduced by two from one column left: Round(1 * 2) = 2 source columns are skipped.
  d = Canvas(4, 4);
  Draw(*src, *d, -1, 0, 4, 4, 0, 0, 8, 8);
  EXPECT_EQ(From(*d, 0, 0), std::make_pair(2, 0));
  EXPECT_EQ(From(*d, 2, 0), std::make_pair(6, 0));
  EXPECT_EQ(From(*d, 3, 0), std::make_pair(-1, -1));
}

TEST(PxRender, UpdateRectangleAndHandedBackTables) {
  auto src = Numbered(8, 8);
  auto d = Canvas(4, 4);
  const TRect upd{1, 1, 2, 2};  // all four sides included
  src->RenderToTPxBitmap(d.get(), nullptr, nullptr, nullptr, &upd, 0, 0, 4, 4, 0, 0, 8, 8, true, false, 255, rfNone,
                         true, pxlNormal, 1);
  EXPECT_EQ(From(*d, 0, 0), std::make_pair(-1, -1));
  EXPECT_EQ(From(*d, 1, 1), std::make_pair(2, 2));
  EXPECT_EQ(From(*d, 2, 2), std::make_pair(4, 4));
  EXPECT_EQ(From(*d, 3, 3), std::make_pair(-1, -1));

  TPxRowPointers rows;
  TPxLUT xl, yl;
  d = Canvas(4, 4);
  src->RenderToTPxBitmap(d.get(), &rows, &xl, &yl, nullptr, 0, 0, 4, 4, 0, 0, 8, 8, true, false, 255, rfNone, false,
                         pxlNormal, 1);
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(xl, (TPxLUT{0, 2, 4, 6}));
  // The handed-back tables draw the same pixels again.
  auto again = Canvas(4, 4);
  src->RenderToTPxBitmap(again.get(), nullptr, &xl, &yl, nullptr, 0, 0, 4, 4, 0, 0, 8, 8, true, false, 255, rfNone,
                         true, pxlNormal, 1);
  EXPECT_EQ(From(*again, 2, 1), std::make_pair(4, 2));
  // Entries past the source lower the drawn area; a negative entry makes the call build its own.
  TPxLUT past{50, 60, 70, 80}, negative{-5, 0, 0, 0};
  auto none = Canvas(4, 4);
  src->RenderToTPxBitmap(none.get(), nullptr, &past, nullptr, nullptr, 0, 0, 4, 4, 0, 0, 8, 8, true, false, 255,
                         rfNone, true, pxlNormal, 1);
  EXPECT_EQ(From(*none, 0, 0), std::make_pair(-1, -1));
  auto built = Canvas(4, 4);
  src->RenderToTPxBitmap(built.get(), nullptr, &negative, nullptr, nullptr, 0, 0, 4, 4, 0, 0, 8, 8, true, false, 255,
                         rfNone, true, pxlNormal, 1);
  EXPECT_EQ(From(*built, 1, 1), std::make_pair(2, 2));
}

TEST(PxRender, TransparencyOpacityAndAlpha) {
  auto white = Canvas(2, 1, clWhite);
  // Opacity counts once: Transparency 255 at 0.5 weighs 127, so 0 moves to 255 * 127 / 256.
  auto d = Canvas(2, 1);
  Draw(*white, *d, 0, 0, 2, 1, 0, 0, 2, 1, 255, 0.5);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{126, 126, 126}));
  // Transparency alone.
  d = Canvas(2, 1);
  Draw(*white, *d, 0, 0, 2, 1, 0, 0, 2, 1, 128, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{127, 127, 127}));

  // An alpha channel that is not full weighs each pixel; a full one, or EnableAlpha false, is ignored.
  white->SetAlpha(1, 0, 0);
  white->AlphaChannel()->SetFull(false);
  d = Canvas(2, 1);
  Draw(*white, *d, 0, 0, 2, 1, 0, 0, 2, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{254, 254, 254}));
  EXPECT_EQ(d->GetPixels_px24RGB(1, 0), (TRGB{0, 0, 0}));
  d = Canvas(2, 1);
  Draw(*white, *d, 0, 0, 2, 1, 0, 0, 2, 1, 255, 1, pxlNormal, false);
  EXPECT_EQ(d->GetPixels_px24RGB(1, 0), (TRGB{255, 255, 255}));
  white->AlphaChannel()->SetFull(true);
  d = Canvas(2, 1);
  Draw(*white, *d, 0, 0, 2, 1, 0, 0, 2, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(1, 0), (TRGB{255, 255, 255}));
}

TEST(PxRender, AdjustmentsAndRenderOperations) {
  auto src = Canvas(1, 1, RGB(100, 100, 100));
  EXPECT_FALSE(src->EnableChannelOffset());
  src->SetChannelOffset(0, 10);
  EXPECT_TRUE(src->EnableChannelOffset());
  EXPECT_EQ(src->ChannelOffset(0), 10);
  auto d = Canvas(1, 1);
  Draw(*src, *d, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{100, 100, 110}));
  src->SetChannelOffset(5, 7);  // stores nothing, still recomputes the flag
  EXPECT_EQ(src->ChannelOffset(5), 0);
  EXPECT_TRUE(src->EnableChannelOffset());
  src->FixChannelOffset();  // baked in once; a later render adds nothing
  EXPECT_EQ(src->ChannelOffset(0), 0);
  Draw(*src, *d, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{100, 100, 110}));
  src->SetChannelOffset(0, 0);
  EXPECT_FALSE(src->EnableChannelOffset());

  // Contrast 10 doubles the distance from 128.
  src->SetContrast(10);
  Draw(*src, *d, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{72, 72, 92}));
  src->SetContrast(0);

  // A render operation applies to 24-bit sources, not to grey ones.
  d = Canvas(1, 1, RGB(50, 50, 50));
  Draw(*src, *d, 0, 0, 1, 1, 0, 0, 1, 1, 255, 1, pxlAdd);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{150, 150, 160}));
  TPxBitmap grey(1, 1, px8g);
  grey.SetPixels_px8(0, 0, 100);
  d = Canvas(1, 1, RGB(50, 50, 50));
  Draw(grey, *d, 0, 0, 1, 1, 0, 0, 1, 1, 255, 1, pxlAdd);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{100, 100, 100}));

  // The grey window stretches 50..100 to the full range.
  TPxBitmap g(3, 1, px8g);
  g.SetPixels_px8(0, 0, 40);
  g.SetPixels_px8(1, 0, 75);
  g.SetPixels_px8(2, 0, 120);
  g.SetBlackValue(50);
  g.SetWhiteValue(100);
  d = Canvas(3, 1);
  Draw(g, *d, 0, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0).r, 0);
  EXPECT_EQ(d->GetPixels_px24RGB(1, 0).r, 127);
  EXPECT_EQ(d->GetPixels_px24RGB(2, 0).r, 255);
}

TEST(PxRender, EveryPixelFormat) {
  struct Case {
    TPxPixelFormat pf;
    TRGB want;
  };
  const Case cases[] = {{px1g, {255, 255, 255}},     {px8g, {0x80, 0x80, 0x80}},  {px8p, {3, 2, 1}},
                        {px16g, {0x12, 0x12, 0x12}}, {px32f, {127, 127, 127}},    {pxCMYK, {255, 255, 255}},
                        {pxCIELab, {255, 255, 255}}, {px48RGB, {0x56, 0x34, 0x12}}, {px32RGB, {9, 8, 7}}};
  for (const Case& c : cases) {
    TPxBitmap s(1, 1, c.pf);
    switch (c.pf) {
      case px1g: s.SetPixels_px1g(0, 0, true); break;
      case px8g: s.SetPixels_px8(0, 0, 0x80); break;
      case px8p:
        s.SetPalette(5, TRGB{3, 2, 1});
        s.SetPixels_px8(0, 0, 5);
        break;
      case px16g: s.SetPixels_px16g(0, 0, 0x1234); break;
      case px32f: s.SetPixels_px32f(0, 0, 0.5f); break;
      case pxCMYK: s.SetPixels_pxCMYK(0, 0, TCMYK{255, 255, 255, 255}); break;
      case pxCIELab: s.SetPixels_pxCIELab(0, 0, TCIELab{255, 0, 0}); break;
      case px48RGB: s.SetPixels_px48RGB(0, 0, TRGB48{0x1200, 0x3400, 0x5600}); break;
      default: s.SetPixels_px32RGB(0, 0, TRGBA{9, 8, 7, 0}); break;
    }
    auto d = Canvas(1, 1);
    Draw(s, *d, 0, 0, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(d->GetPixels_px24RGB(0, 0), c.want) << "format " << int(c.pf);
    d = Canvas(1, 1);
    Draw(s, *d, 0, 0, 1, 1, 0, 0, 1, 1, 128);  // the blending member
    const TRGB half = d->GetPixels_px24RGB(0, 0);
    EXPECT_EQ(half.r, c.want.r * 128 / 256) << "format " << int(c.pf);
  }
  // A palette picture without a palette draws nothing.
  TPxBitmap p(1, 1, px8p);
  TPxBitmap none;
  none.CopyPaletteTo(&p);
  auto d = Canvas(1, 1, RGB(1, 2, 3));
  Draw(p, *d, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0), (TRGB{3, 2, 1}));
}

TEST(PxRender, VirtualBitmapsAndFilters) {
  TPxBitmap v;
  v.SetOnRenderVirtualPixel([](TObject*, int32_t x, int32_t y, TRGB& out) {
    out = TRGB{7, static_cast<uint8_t>(10 * y), static_cast<uint8_t>(10 * x)};
  });
  v.Allocate(4, 4, px24RGB);
  auto d = Canvas(2, 2);
  Draw(v, *d, 0, 0, 2, 2, 0, 0, 4, 4);
  EXPECT_EQ(From(*d, 1, 1), std::make_pair(2, 2));

  // A provider draws the area itself, with the call's transparency and opacity.
  struct TProvider : TPxVirtualBitmapRenderer {
    int32_t transparency = -1;
    void Render(TPxBitmap*, uint8_t* const* Rows, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const int32_t* Cols,
                const int32_t* SrcRows, int32_t Transparency, TPxRenderOperation, double) override {
      transparency = Transparency;
      for (int32_t y = Y1; y <= Y2; ++y)
        for (int32_t x = X1; x <= X2; ++x)
          Rows[y][3 * x] = static_cast<uint8_t>(10 * Cols[x - X1] + SrcRows[y - Y1]);
    }
    void* GetSegment(TPxBitmap*, int32_t, int32_t, int32_t) override { return nullptr; }
  };
  TPxBitmap pv;
  auto provider = std::make_unique<TProvider>();
  TProvider* seen = provider.get();
  pv.SetVirtualBitmapProvider(std::move(provider));
  pv.Allocate(4, 4, px24RGB);
  d = Canvas(2, 2);
  Draw(pv, *d, 0, 0, 2, 2, 0, 0, 4, 4, 100);
  EXPECT_EQ(d->GetPixels_px24RGB(1, 1).b, 22);
  EXPECT_EQ(seen->transparency, 100);

  // A 1-bit checkerboard reduced with a filter is averaged into grey over cells of the source.
  TPxBitmap chk(4, 4, px1g);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) chk.SetPixels_px1g(x, y, (x + y) % 2 == 0);
  d = Canvas(2, 2);
  chk.RenderToTPxBitmap(d.get(), nullptr, nullptr, nullptr, nullptr, 0, 0, 2, 2, 0, 0, 4, 4, false, false, 255,
                        rfTriangle, true, pxlNormal, 1);
  EXPECT_EQ(d->GetPixels_px24RGB(0, 0).r, 127);  // 2 of 4 bits
  EXPECT_EQ(d->GetPixels_px24RGB(1, 1).r, 141);  // 5 of 9 bits
}

TEST(PxRender, StretchRectToWritesTheAlphaChannel) {
  auto src = Numbered(4, 4);
  TPxBitmap d(4, 4, px24RGB);
  d.Fill(clBlack);
  src->StretchRectTo(&d, 0, 0, 2, 2, 0, 0, 4, 4, rfNone, 200, 0.5);
  EXPECT_EQ(From(d, 1, 1), std::make_pair(2, 2));
  EXPECT_EQ(d.GetAlpha(1, 1), 100);
  EXPECT_EQ(d.GetAlpha(3, 3), 255);
  src->SetAlpha(0, 0, 60);
  src->AlphaChannel()->SetFull(false);
  src->StretchRectTo(&d, 2, 2, 4, 4, 0, 0, 4, 4, rfNone, 255, 1);
  EXPECT_EQ(d.GetAlpha(2, 2), 60);
  EXPECT_EQ(d.GetAlpha(3, 3), 255);
  EXPECT_EQ(From(d, 3, 3), std::make_pair(1, 1));
}

TEST(PxRender, CanvasOutput) {
  auto src = Numbered(3, 2);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(6, 4);
  std::vector<std::string> log;
  PxSetPrintLogSink([&log](const std::string& t) { log.push_back(t); });
  src->DrawToCanvas(bmp.Canvas(), 1, 1);
  EXPECT_EQ(bmp.PixelColor(1, 1), RGB(0, 0, 7));
  EXPECT_EQ(bmp.PixelColor(3, 2), RGB(20, 10, 7));
  EXPECT_EQ(bmp.PixelColor(0, 0), clWhite);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "TPxBitmap.RenderToCanvas: begin");
  EXPECT_EQ(log.back(), "TPxBitmap.RenderToCanvas: end");

  // Through strips of one row, with gamma 2: 10 becomes Round((10 / 255)^0.5 * 255) = 50.
  log.clear();
  src->SetMinFileSize(1);
  src->RenderToCanvas(bmp.Canvas(), 0, 0, 6, 4, rfTriangle, 2);
  EXPECT_EQ(bmp.PixelColor(1, 0), RGB(0, 0, 42));
  EXPECT_EQ(bmp.PixelColor(5, 3), RGB(71, 50, 42));
  EXPECT_NE(std::find(log.begin(), log.end(), "TPxBitmap.RenderToCanvas: stripHeight=1"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "TPxBitmap.RenderToCanvas: PrintPict y=3"), log.end());
  PxSetPrintLogSink(nullptr);

  // Over what the canvas shows.
  bmp.Canvas()->Brush()->SetColor(clBlack);
  bmp.Canvas()->FillRect(Rect(0, 0, 6, 4));
  auto white = Canvas(1, 1, clWhite);
  white->RenderToCanvasWithAlpha(bmp.Canvas(), 2, 2, 2, 2, 0, 0, 1, 1, 128, rfNone, pxlNormal, 1);
  EXPECT_EQ(bmp.PixelColor(3, 3), RGB(127, 127, 127));
  EXPECT_EQ(bmp.PixelColor(1, 1), clBlack);

  // A bottom-up 24-bit bitmap drawn through DrawDib.
  TBitmapInfoHeader256 bi;
  bi.biWidth = 1;
  bi.biHeight = 2;
  bi.biBitCount = 24;
  const uint8_t bits[8] = {1, 2, 3, 0, 4, 5, 6, 0};  // bottom row first
  const HDRAWDIB h = PxDrawDibOpen();
  EXPECT_TRUE(PxDrawDibDraw(h, bmp.Canvas(), 0, 0, 1, 2, &bi, bits, 0, 0, 1, 2, 0));
  EXPECT_TRUE(PxDrawDibClose(h));
  EXPECT_EQ(bmp.PixelColor(0, 0), RGB(6, 5, 4));
  EXPECT_EQ(bmp.PixelColor(0, 1), RGB(3, 2, 1));
}

TEST(PxRender, HintBoxStaysInsideItsLimits) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(60, 40);
  TFont font;
  TBrush brush;
  brush.SetColor(clYellow);
  std::unique_ptr<TBitmap> saved;
  int32_t x = -5, y = 100;
  PxDrawHintBox(bmp.Canvas(), x, y, "Hi", &font, &brush, saved, 60, 40, clRed, clBlue);
  const int32_t bw = bmp.Canvas()->TextWidth("Hi") + 12, bh = bmp.Canvas()->TextHeight("Hi") + 12;
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 40 - bh - 1);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Width(), bw);
  EXPECT_EQ(saved->PixelColor(7, 7), clWhite);  // what was there before
  EXPECT_EQ(bmp.PixelColor(x + 7, y + 7), clYellow);
  EXPECT_EQ(bmp.PixelColor(x + 6, y + 10), clRed);        // left edge
  EXPECT_EQ(bmp.PixelColor(x + 10, y + bh - 1), clBlue);  // bottom edge
}
