// Hue, saturation and lightness offsets, grey conversion, colour ranges and channel extraction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

// The picture passed through HSVvar with zero offsets is the baseline for whole turns, not the
// source, because the conversion alone already changes pixels.
TEST(ColorOps, HueSaturationAndRoundTrips) {
  auto src = RandomPicture(20, 10, px24RGB, 31);
  TPxBitmap zero(src.get());
  TObject owner;
  TPixoProc p(&owner);
  p.SetAttachedPxBitmap(&zero);
  p.HSVvar(0, 0, 0);
  EXPECT_EQ(p.UndoCaptions(0), "HSVvar 0, 0, 0");
  // (hue offset) giving the same picture as no offset: whole turns either way
  for (int32_t turn : {360, -360, 720, -1080}) {
    SCOPED_TRACE(turn);
    TPxBitmap b(src.get());
    p.SetAttachedPxBitmap(&b);
    p.HSVvar(turn, 0, 0);
    EXPECT_TRUE(SamePixels(b, zero));
  }
  // The HSV round trip quantises saturation and value to 100 levels: close to the source.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const TRGB a = src->GetPixels_px24RGB(x, y), b = zero.GetPixels_px24RGB(x, y);
      // One of 100 levels is worth about 2.6 of 255, and the rounding of saturation and value adds
      // up, hence a tolerance of 6.
      ASSERT_LE(std::abs(a.r - b.r), 6);
      ASSERT_LE(std::abs(a.b - b.b), 6);
    }
  TPxBitmap hsl(src.get());
  p.SetAttachedPxBitmap(&hsl);
  p.HSLvar(0, 0, 0);
  for (int32_t x = 0; x < 20; ++x) {
    const TRGB a = src->GetPixels_px24RGB(x, 4), b = hsl.GetPixels_px24RGB(x, 4);
    // The HSL path is held to a much tighter limit than HSV: its round trip may miss by one step
    // only.
    ASSERT_LE(std::abs(a.g - b.g), 1);
  }
  p.HSLvar(0, -100, 0);
  for (int32_t x = 0; x < 20; ++x) {
    const TRGB b = hsl.GetPixels_px24RGB(x, 7);
    ASSERT_TRUE(b.r == b.g && b.g == b.b) << x;
  }
  // A red turned by a third of a turn is green, in both models.
  for (bool hsv : {true, false}) {
    TPxBitmap r(2, 2, px24RGB);
    r.Fill(TColor{0x0000ff});
    p.SetAttachedPxBitmap(&r);
    // 480 and -600 both reduce to 120 degrees, so offsets beyond a full turn must wrap in either
    // direction.
    hsv ? p.HSVvar(120 + 360, 0, 0) : p.HSLvar(120 - 720, 0, 0);
    EXPECT_EQ(r.GetPixels_px24RGB(1, 1), (TRGB{0, 255, 0})) << hsv;
  }
}

TEST(ColorOps, GreyCastAndMatch) {
  TPxBitmap b(4, 1, px24RGB);
  b.SetPixels_px24RGB(0, 0, TRGB{0, 0, 255});     // red
  b.SetPixels_px24RGB(1, 0, TRGB{0, 255, 0});     // green
  b.SetPixels_px24RGB(2, 0, TRGB{255, 0, 0});     // blue
  // Its hue is 60 x (2 + (10 - 100) / 190), about 92 degrees, which keeps it out of the 100 to 140
  // range that finds green.
  b.SetPixels_px24RGB(3, 0, TRGB{10, 200, 100});
  TPxBitmap orig(&b);
  TPixoProc p;
  p.SetAttachedPxBitmap(&b);
  // (hue range, matches)
  struct Case { int32_t h1, h2; int32_t count; };
  // A range whose start exceeds its end does not wrap through 0: 300 to 30 finds nothing, although
  // red has hue 0.
  for (const Case& c : {Case{300, 30, 0}, Case{0, 359, 4}, Case{0, 10, 1}, Case{100, 140, 1}, Case{200, 260, 1}}) {
    // With both flags false the call only counts; the picture must come out unchanged, as checked
    // after the loop.
    EXPECT_EQ(p.MatchHSVRange(c.h1, c.h2, 0, 99, 0, 99, false, {}, false, {}), c.count) << c.h1;
  }
  EXPECT_TRUE(SamePixels(b, orig));
  // The first flag and colour repaint matching pixels, the second pair the rest; the count still
  // covers matches only.
  EXPECT_EQ(p.MatchHSVRange(0, 10, 0, 99, 0, 99, true, TRGB{1, 1, 1}, true, TRGB{2, 2, 2}), 1);
  EXPECT_EQ(b.GetPixels_px24RGB(0, 0), (TRGB{1, 1, 1}));
  EXPECT_EQ(b.GetPixels_px24RGB(3, 0), (TRGB{2, 2, 2}));
  TPixoProc none;
  EXPECT_EQ(none.MatchHSVRange(0, 359, 0, 99, 0, 99, false, {}, false, {}), 0);

  TPxBitmap c(&orig);
  p.SetAttachedPxBitmap(&c);
  // Both bounds are inclusive, since the pure colours sit exactly on 0 and 255 and are still
  // recoloured.
  p.CastColorRange(TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{7, 8, 9});
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(c.GetPixels_px24RGB(x, 0), (TRGB{7, 8, 9}));
  TPxBitmap d(&orig);
  p.SetAttachedPxBitmap(&d);
  // All three channels must lie within their bounds: pure green passes on green and blue but fails
  // because its red, 0, is below 50.
  p.CastColorRange(TRGB{0, 100, 50}, TRGB{20, 255, 120}, TRGB{7, 8, 9});  // only the fourth
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0), orig.GetPixels_px24RGB(0, 0));
  EXPECT_EQ(d.GetPixels_px24RGB(3, 0), (TRGB{7, 8, 9}));

  TPxBitmap g(&orig);
  p.SetAttachedPxBitmap(&g);
  p.ConvertToGray();
  // The conversion equalises the three channels and keeps the 24-bit format instead of switching
  // to an 8-bit one.
  ASSERT_EQ(g.PixelFormat(), px24RGB);
  const TRGB q = g.GetPixels_px24RGB(3, 0);
  EXPECT_TRUE(q.r == q.g && q.g == q.b);
}

TEST(ColorOps, ChannelGetters) {
  auto src = RandomPicture(7, 5, px24RGB, 41);
  TObject owner;
  TPixoProc p(&owner);
  int finished = 0;
  p.OnFinishWork = [&](TObject*) { ++finished; };
  p.SetAttachedPxBitmap(src.get());
  // (ch, which byte of the source: 0 blue, 1 green, 2 red)
  const std::pair<int32_t, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 0}};
  for (auto [ch, byte] : cases) {
    SCOPED_TRACE(ch);
    std::unique_ptr<TPxBitmap> c = p.GetRGBChannel(ch);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->PixelFormat(), px24RGB);
    ASSERT_EQ(c->Width(), 7);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        const TRGB s = src->GetPixels_px24RGB(x, y), v = c->GetPixels_px24RGB(x, y);
        const uint8_t want = byte == 0 ? s.b : byte == 1 ? s.g : s.r;
        ASSERT_EQ(v, (TRGB{want, want, want}));
      }
  }
  TPxBitmap r, g, b;
  p.GetRGBChannelAll(&r, &g, &b);
  // The value is read from a byte other than the channel's own, which also shows that all three
  // carry it.
  EXPECT_EQ(r.GetPixels_px24RGB(3, 3).b, src->GetPixels_px24RGB(3, 3).r);
  EXPECT_EQ(b.GetPixels_px24RGB(3, 3).r, src->GetPixels_px24RGB(3, 3).b);
  // HSV of pure colours: red has hue 0, full saturation and value.
  TPxBitmap red(3, 2, px24RGB);
  red.Fill(TColor{0x0000ff});
  p.SetAttachedPxBitmap(&red);
  TPxBitmap h, s, v;
  p.GetHSVChannelAll(&h, &s, &v);
  EXPECT_EQ(h.GetPixels_px24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(s.GetPixels_px24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(p.GetHSVChannel(2)->GetPixels_px24RGB(2, 1), (TRGB{255, 255, 255}));
  // Unlike GetRGBChannel, 7 is not limited to 2 here: the value channel would give 255, while
  // black is what the hue channel gives for red.
  EXPECT_EQ(p.GetHSVChannel(7)->GetPixels_px24RGB(2, 1), (TRGB{0, 0, 0}));
  // The getters deliver separate bitmaps and leave the attached picture alone, so they must store
  // no undo entry.
  EXPECT_EQ(p.UndoCount(), 0);
  EXPECT_GE(finished, 5);
  TPixoProc none;  // an empty picture of its own
  const std::unique_ptr<TPxBitmap> e = none.GetRGBChannel(0);
  // Either no bitmap or one of zero width is accepted for an empty picture.
  EXPECT_TRUE(!e || e->Width() == 0);
}
