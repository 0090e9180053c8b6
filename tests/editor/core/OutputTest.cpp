#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "Zarvo_Editor_Output.h"
#include "Zarvo_types.h"
#include "effects/pixlib.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "Zarvo_Editor_LayerBlend.h"

namespace {

void SetBGR(TBitmap& b, int32_t x, int32_t y, uint8_t B, uint8_t G, uint8_t R) {
  uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + x * 3;
  p[0] = B, p[1] = G, p[2] = R;
}

// A 32-bit layer picture of one colour; Alphas gives the fourth byte of each pixel of row 0.
std::unique_ptr<TZarvo_Output_Img_Layer> SolidLayer(int32_t x, int32_t y, int32_t W, int32_t H, TColor C,
                                                    std::initializer_list<uint8_t> Alphas = {}) {
  auto l = std::make_unique<TZarvo_Output_Img_Layer>();
  l->Setx(x);
  l->Sety(y);
  TBitmap* m = l->Memory_PxBMP();
  m->SetPixelFormat(pf32bit);
  m->SetSize(W, H);
  for (int32_t r = 0; r < H; ++r)
    for (int32_t c = 0; c < W; ++c) {
      uint8_t* p = static_cast<uint8_t*>(m->ScanLine(r)) + c * 4;
      p[0] = GetBValue(C), p[1] = GetGValue(C), p[2] = GetRValue(C), p[3] = AlphaConst;
    }
  int32_t c = 0;
  for (uint8_t a : Alphas) static_cast<uint8_t*>(m->ScanLine(0))[4 * c++ + 3] = a;
  l->Setw(W);
  l->Seth(H);
  l->SetMemoryIsValid(true);
  return l;
}

}  // namespace

TEST(Output, NewOutputAndLayerListBookkeeping) {
  TZarvo_Output o;
  EXPECT_EQ(o.ImgLayers_Count(), 0);
  EXPECT_EQ(o.TextLayers_Count(), 0);
  EXPECT_EQ(o.ActiveLayer(), 0);
  EXPECT_EQ(o.ActiveString(), 1);
  EXPECT_FALSE(o.Built());
  EXPECT_FALSE(o.Built_upToImgLayer().Valid);
  EXPECT_EQ(o.Back_BMP()->PixelFormat(), pf24bit);
  o.Back_BMP()->SetSize(40, 30);
  EXPECT_EQ(o.Background()->w(), 40);
  EXPECT_EQ(o.Background()->RefBmp(), o.Back_BMP());
  EXPECT_EQ(o.TempImgLayer()->RefBmp(), nullptr);

  int imgEvents = 0, txtEvents = 0;
  o.OnImgLayersChanged = [&](TObject* s) { imgEvents += s == &o; };
  o.OnTextLayersChanged = [&](TObject* s) { txtEvents += s == &o; };

  EXPECT_EQ(o.Add_ImgLayer(), 1);
  auto mine = std::make_unique<TZarvo_Output_Img_Layer>();
  TZarvo_Output_Img_Layer* raw = mine.get();
  EXPECT_EQ(o.Insert_ImgLayer(0, std::move(mine)), 1);  // never below the background
  EXPECT_EQ(o.Img_Layer(1), raw);
  auto refused = std::make_unique<TZarvo_Output_Img_Layer>();
  EXPECT_EQ(o.Insert_ImgLayer(4, std::move(refused)), -1);
  EXPECT_NE(refused, nullptr);  // not taken: still the caller's
  EXPECT_EQ(o.ImgLayers_Count(), 2);
  EXPECT_EQ(imgEvents, 2);

  o.Background()->SetName("Background");
  o.Img_Layer(2)->SetName("background");
  EXPECT_EQ(o.Img_Layer_byname("BACKGROUND"), o.Background());  // from index 0 up, any case
  EXPECT_EQ(o.Img_Layer_byname("Sky"), nullptr);
  EXPECT_EQ(o.Indexof_ImgLayer(raw), 1);
  o.Move_Img_Layer(1, 2);
  EXPECT_EQ(o.Indexof_ImgLayer(raw), 2);

  TZarvo_Output_Img_Layer_Def d;
  d.Name = "Sky";
  d.x = -5;
  d.Transp = 30;
  d.BlendMode = 4;
  d.Visible = true;
  o.Define_Img_Layer(2, d);
  EXPECT_EQ(raw->Name(), "Sky");
  EXPECT_EQ(raw->x(), -5);
  EXPECT_FALSE(raw->EditAlpha());
  o.Delete_ImgLayer(2);
  EXPECT_EQ(o.Indexof_ImgLayer(raw), -1);

  EXPECT_THROW(o.Img_Layer(2), EAssertionFailed);
  EXPECT_THROW(o.Img_Layer(-1), EListError);

  EXPECT_EQ(o.Add_TxtLayer(), 1);
  TZarvo_Output_Text_Layer_Def td;
  td.Text = "Hello";
  td.Font_Height = 40;  // not taken by Define
  td.Fx1 = 3;
  o.Define_Txt_Layer(1, td);
  EXPECT_EQ(o.Txt_Layer(1)->Text(), "Hello");
  EXPECT_EQ(o.Txt_Layer(1)->Font_Height(), 0);
  EXPECT_EQ(o.Txt_Layer(1)->Fx1(), 0);
  EXPECT_NE(o.Txt_Layer(0), nullptr);  // the placeholder
  EXPECT_THROW(o.Txt_Layer(2), EListError);
  EXPECT_EQ(txtEvents, 2);

  o.Clear_ImgLayers();
  EXPECT_THROW(o.Background(), EAssertionFailed);

  o.Redefine_Screen(7, 3, clBtnFace);
  EXPECT_EQ(o.Screen()->Width(), 7);
  EXPECT_EQ(o.Screen()->PixelFormat(), pf24bit);
  EXPECT_EQ(o.Screen()->PixelColor(6, 2), 0xF0F0F0u);
}

TEST(Output, GroupsNeverOutliveTheirLayers) {
  TZarvo_Output o;
  o.Add_ImgLayer();
  o.Add_ImgLayer();
  o.Add_ImgLayer();
  TZarvo_Output_Img_Layer *l1 = o.Img_Layer(1), *l2 = o.Img_Layer(2), *l3 = o.Img_Layer(3);
  TZarvo_LayersGroup* a = o.LayersGroup_Add();
  TZarvo_LayersGroup* b = o.LayersGroup_Add();
  EXPECT_EQ(o.LayersGroup_GetCurrent(), a);  // the first group becomes current
  a->AddLayer(l1);
  b->AddLayer(l1);
  b->AddLayer(l2);
  int32_t gi = -2;
  EXPECT_TRUE(o.LayersGroup_HasGroup(l1, gi));
  EXPECT_EQ(gi, 0);
  EXPECT_FALSE(o.LayersGroup_HasGroup(l3, gi));
  EXPECT_EQ(gi, -1);

  int removed = 0;
  a->OnLayerRemoved = [&](TZarvo_Output_Img_Layer*) { ++removed; };
  o.LayersGroup_RemoveLayerFromGroups(l1);  // only the first group holding it; it was its last member
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(o.LayersGroup_Count(), 1);
  EXPECT_EQ(o.LayersGroup_Get(0), b);
  EXPECT_FALSE(o.LayersGroup_CurrentAssigned());
  EXPECT_EQ(b->Indexof(l1), 0);

  o.LayersGroup_SetCurrent(b);
  o.Delete_ImgLayer(o.Indexof_ImgLayer(l1));  // a freed layer leaves every group
  EXPECT_EQ(b->Count(), 1);
  EXPECT_EQ(b->GetLayer(0), l2);

  std::unique_ptr<TZarvo_LayersGroup> handed = o.LayersGroup_Remove(b);
  EXPECT_EQ(handed.get(), b);
  EXPECT_EQ(o.LayersGroup_Count(), 0);
  EXPECT_FALSE(o.LayersGroup_CurrentAssigned());
  EXPECT_THROW(o.LayersGroup_SetCurrent(0), EListError);
}

TEST(Output, ComposesLayersByModeOpacityAndCoverageWithTheCache) {
  for (auto [t, o] : {std::pair{0, 255}, {1, 252}, {10, 230}, {50, 128}, {100, 0}})
    EXPECT_EQ(Output_OpacityFromTransp(t), o) << t;

  TBlendingEngine engine(255, -2);
  TZarvo_Output o;
  o.Back_BMP()->SetSize(4, 1);
  for (int32_t x = 0; x < 4; ++x) SetBGR(*o.Back_BMP(), x, 0, 100, 100, 100);
  // 1: Normal at 50 % over column 1 (column 2 uncovered); 2: Multiply, full over column 2 and at
  // coverage 100 over column 3; 3: hidden.
  auto l1 = SolidLayer(1, 0, 2, 1, RGB(200, 0, 40), {AlphaConst, AlphaNotConst});
  l1->SetTransp(50);
  o.Add_ImgLayer(std::move(l1));
  auto l2 = SolidLayer(2, 0, 2, 1, RGB(128, 255, 0), {AlphaConst, 155});
  l2->SetBlendMode(3);
  o.Add_ImgLayer(std::move(l2));
  auto l3 = SolidLayer(0, 0, 4, 1, clWhite);
  l3->SetVisible(false);
  o.Add_ImgLayer(std::move(l3));

  const TColor expected[4] = {RGB(100, 100, 100), RGB(150, 50, 70), RGB(50, 100, 0), RGB(81, 100, 61)};
  TBitmap& p = *o.Proj_BMP();
  Compose_ImageLayers(o, engine, p);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(p.PixelColor(x, 0), expected[x]) << x;
  EXPECT_FALSE(o.Built_upToImgLayer().Valid);  // active layer 0: the cache is not touched

  o.SetActiveLayer(3);
  Compose_ImageLayers(o, engine, p);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(p.PixelColor(x, 0), expected[x]) << x;
  EXPECT_TRUE(o.Built_upToImgLayer().Valid);
  EXPECT_EQ(o.Built_upToImgLayer().Idx, 2);

  // The cache is used as long as it fits: a changed background shows only after a rebuild.
  SetBGR(*o.Back_BMP(), 0, 0, 10, 10, 10);
  Compose_ImageLayers(o, engine, p);
  EXPECT_EQ(p.PixelColor(0, 0), RGB(100, 100, 100));
  o.SetActiveLayer(2);  // the cache reaches too far: rebuilt from the background
  Compose_UpToActiveLayer(o, engine, p);
  EXPECT_EQ(p.PixelColor(0, 0), RGB(10, 10, 10));
  EXPECT_EQ(p.PixelColor(1, 0), expected[1]);
  EXPECT_EQ(p.PixelColor(2, 0), RGB(100, 100, 100));  // layer 2 is not below the active layer
  EXPECT_EQ(o.Built_upToImgLayer().Idx, 1);
  EXPECT_EQ(o.pxbmp_ToCurrentLayer()->PixelColor(0, 0), RGB(10, 10, 10));
}

// With nothing over the background (a photo just opened) the composite takes the background's
// pixels without a copy; a change to either afterwards leaves the other as it was.
TEST(Output, CompositeOfTheBackgroundAloneSharesItUntilEitherChanges) {
  TBlendingEngine engine(255, -2);
  TZarvo_Output o;
  TBitmap& back = *o.Back_BMP();
  back.SetPixelFormat(pf24bit);
  back.SetSize(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) SetBGR(back, x, y, uint8_t(10 * x), uint8_t(20 * y), 77);
  auto hidden = SolidLayer(0, 0, 3, 2, clWhite);
  hidden->SetVisible(false);
  o.Add_ImgLayer(std::move(hidden));
  TBitmap& p = *o.Proj_BMP();
  int32_t told = 0;
  p.OnChange = [&](TObject*) { ++told; };
  Compose_ImageLayers(o, engine, p);
  EXPECT_EQ(std::as_const(p).Bits(), std::as_const(back).Bits());
  EXPECT_EQ(told, 1);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(p.PixelColor(x, y), RGB(77, 20 * y, 10 * x)) << x << "," << y;

  // Drawn on the composite: the background keeps its pixel.
  SetBGR(p, 1, 1, 1, 2, 3);
  EXPECT_EQ(p.PixelColor(1, 1), RGB(3, 2, 1));
  EXPECT_EQ(back.PixelColor(1, 1), RGB(77, 20, 10));
  // Composed again it is shared again; a change of the background shows only after the next one.
  Compose_ImageLayers(o, engine, p);
  EXPECT_EQ(std::as_const(p).Bits(), std::as_const(back).Bits());
  SetBGR(back, 2, 0, 9, 9, 9);
  EXPECT_EQ(p.PixelColor(2, 0), RGB(77, 0, 20));
  Compose_ImageLayers(o, engine, p);
  EXPECT_EQ(p.PixelColor(2, 0), RGB(9, 9, 9));

  // A visible layer makes the composite a picture of its own again.
  o.Img_Layer(1)->SetVisible(true);
  Compose_ImageLayers(o, engine, p);
  EXPECT_NE(std::as_const(p).Bits(), std::as_const(back).Bits());
  EXPECT_EQ(p.PixelColor(0, 0), clWhite);
  EXPECT_EQ(back.PixelColor(0, 0), RGB(77, 0, 0));
}

TEST(Output, HitTestPrefersCoveredPixelsOfTheHigherLayer) {
  TZarvo_Output o;
  o.Back_BMP()->SetSize(100, 60);
  o.Add_ImgLayer(SolidLayer(0, 0, 100, 60, clGray, {AlphaNotConst}));  // (0, 0) uncovered
  o.Add_ImgLayer(SolidLayer(60, 0, 10, 10, clGray));
  o.Img_Layer(2)->SetVisible(false);

  // Find a covered and an uncovered pixel of the rendered text.
  Tmypix pix;
  TBitmap r;
  pix.ConvertTextToBmp(r, "H", "DejaVu Sans", fsBold, clRed, 0, 0, -30, 0, 0, 0, AlphaConst, AlphaNotConst);
  const int32_t half = r.Width() / 2;
  TPoint covered{-1, -1}, uncovered{-1, -1};
  for (int32_t y = 0; y < r.Height(); ++y)
    for (int32_t x = 0; x < half; ++x) {
      const uint8_t g = static_cast<const uint8_t*>(r.ScanLine(y))[(half + x) * 3];
      if (g == AlphaConst && covered.X < 0) covered = {x, y};
      if (g == AlphaNotConst && uncovered.X < 0 && x > 0) uncovered = {x, y};
    }
  ASSERT_GE(covered.X, 0);
  ASSERT_GE(uncovered.X, 0);
  o.Add_TxtLayer();
  TZarvo_Output_Txt_Layer* t = o.Txt_Layer(1);
  t->SetText("H");
  t->SetFont_Name("DejaVu Sans");
  t->SetFont_Style(fsBold);
  t->SetFont_Height(-30);
  t->Setx(5);
  t->Sety(5);
  t->Setw(half);
  t->Seth(r.Height());

  struct Case {
    TPoint P;
    int32_t Idx;
    tZarvo_LayerKind Kind;
  };
  const Case cases[] = {
      {{0, 0}, 0, lkBackground},                                 // uncovered image pixel, no text
      {{90, 50}, 1, lkImage},                                    // covered image pixel, no text
      {{65, 5}, 1, lkImage},                                     // a hidden layer is never hit
      {{5 + covered.X, 5 + covered.Y}, 1, lkText},               // text covers the image there
      {{5 + uncovered.X, 5 + uncovered.Y}, 1, lkImage},          // inside the text box, between strokes
  };
  for (const Case& c : cases) {
    int32_t idx = -7;
    tZarvo_LayerKind kind = lkImage;
    o.GetLayerFromClickPoint(c.P, idx, kind);
    EXPECT_EQ(idx, c.Idx) << c.P.X << "," << c.P.Y;
    EXPECT_EQ(kind, c.Kind) << c.P.X << "," << c.P.Y;
  }
  o.Img_Layer(1)->SetVisible(false);
  int32_t idx = -7;
  tZarvo_LayerKind kind = lkImage;
  o.GetLayerFromClickPoint({5 + uncovered.X, 5 + uncovered.Y}, idx, kind);  // text alone: its box counts
  EXPECT_EQ(kind, lkText);
  t->SetTransp(100);  // fully transparent: never hit
  o.GetLayerFromClickPoint({5 + covered.X, 5 + covered.Y}, idx, kind);
  EXPECT_EQ(kind, lkBackground);
}

// Composition spread over the cores gives, bit for bit, the layers blended whole one after the
// other on one thread, with and without the cache below the active layer; listeners hear of it on
// the calling thread only.
TEST(Output, CompositionOnEveryCoreEqualsLayerAfterLayer) {
  const int32_t W = 173, H = 301;
  TBlendingEngine engine(255, -2);
  TZarvo_Output o;
  TBitmap& back = *o.Back_BMP();
  back.SetSize(W, H);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, static_cast<uint8_t>(seed >> 24); };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) SetBGR(back, x, y, next(), next(), next());
  // Table modes, Overlay's own kernel, engine-only modes; offsets reaching outside the picture.
  const int32_t modes[] = {0, 3, 5, 6, 8, 12, 24, 2};
  const TPoint at[] = {{0, 0}, {-20, 7}, {40, -33}, {5, 100}, {-3, -3}, {100, 250}, {17, 17}, {0, 150}};
  for (int32_t i = 0; i < 8; ++i) {
    auto l = SolidLayer(at[i].X, at[i].Y, W - 10 * i, H - 20 * i, clBlack);
    TBitmap* m = l->Memory_PxBMP();
    for (int32_t y = 0; y < m->Height(); ++y) {
      auto* p = static_cast<uint8_t*>(m->ScanLine(y));
      for (int32_t x = 0; x < m->Width() * 4; ++x) p[x] = next();
      for (int32_t x = 0; x < m->Width(); x += 3) p[4 * x + 3] = (x / 3) % 2 ? AlphaConst : AlphaNotConst;
    }
    l->SetBlendMode(modes[i]);
    l->SetTransp(i * 9);
    o.Add_ImgLayer(std::move(l));
  }
  // The background with layers 1..Top blended whole, one after the other.
  auto reference = [&](int32_t Top) {
    auto r = std::make_unique<TBitmap>();
    r->Assign(back);
    for (int32_t i = 1; i <= Top; ++i) {
      const TZarvo_Output_Img_Layer* l = o.Img_Layer(i);
      Bitmap_BlendInRect(engine, *r, *l->Memory_PxBMP(), Rect(0, 0, W - 1, H - 1), l->Transp(), l->x(), l->y(),
                         l->BlendMode(), false);
    }
    return r;
  };
  const auto same = [&](const TBitmap& got, const TBitmap& want) {
    if (got.Width() != W || got.Height() != H || got.PixelFormat() != pf24bit) return false;
    for (int32_t y = 0; y < H; ++y)
      if (std::memcmp(got.ScanLine(y), want.ScanLine(y), static_cast<size_t>(W) * 3) != 0) return false;
    return true;
  };
  std::unique_ptr<TBitmap> upTo[9];
  for (int32_t k = 0; k <= 8; ++k) upTo[k] = reference(k);
  const int32_t saved = PxGetCoresCount();
  for (int32_t cores : {1, 8}) {
    PxGetGlobalSettings()->SetDefaultCoresCount(cores);
    o.SetActiveLayer(0);
    o.SetBuilt_upToImgLayer({false, 0});
    TBitmap p;
    std::atomic<int32_t> heard{0}, elsewhere{0};
    const std::thread::id caller = std::this_thread::get_id();
    p.OnChange = [&](TObject*) { ++(std::this_thread::get_id() == caller ? heard : elsewhere); };
    Compose_ImageLayers(o, engine, p);
    EXPECT_TRUE(same(p, *upTo[8])) << cores;
    EXPECT_GE(heard.load(), 1) << cores;
    EXPECT_EQ(elsewhere.load(), 0) << cores;

    // With an active layer the layers below it come from the cache, which is built, extended or
    // rebuilt on the way and always holds the layers below the active one.
    struct Step {
      int32_t Active;
      bool Top;  // the whole composition, or only up to the active layer
    };
    for (const Step& s : {Step{4, true}, Step{6, true}, Step{6, true}, Step{2, false}, Step{1, true}, Step{7, false}}) {
      o.SetActiveLayer(s.Active);
      if (s.Active == 1) o.SetBuilt_upToImgLayer({false, 0});  // a cache that is no longer valid
      if (s.Top)
        Compose_ImageLayers(o, engine, p);
      else
        Compose_UpToActiveLayer(o, engine, p);
      EXPECT_TRUE(same(p, *upTo[s.Top ? 8 : s.Active - 1])) << cores << " " << s.Active;
      EXPECT_TRUE(same(*o.pxbmp_ToCurrentLayer(), *upTo[s.Active - 1])) << cores << " " << s.Active;
      EXPECT_TRUE(o.Built_upToImgLayer().Valid);
      EXPECT_EQ(o.Built_upToImgLayer().Idx, s.Active - 1);
    }
    EXPECT_EQ(elsewhere.load(), 0) << cores;
    p.OnChange = nullptr;
  }
  PxGetGlobalSettings()->SetDefaultCoresCount(saved);
}
