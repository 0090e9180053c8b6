/*
 * Checks colour operations of TPixoProc on tiny pictures whose right result can be worked out by
 * hand: red-eye removal, gamma, transparency by colour, mark grids and the dominant colour. A test
 * builds a bitmap, hands it to a processor through AttachToPxBitmap or CreateFromBitmap, runs an
 * operation and reads the result back from that same bitmap, because the work is done in place.
 * Row24 and At go through raw scan lines as TRGB, so they suit px24RGB pictures only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

namespace {
// Two equal rows (a one-row picture stores no undo entry).
std::unique_ptr<TPxBitmap> Row24(const std::vector<TRGB>& px) {
  auto b = std::make_unique<TPxBitmap>(int32_t(px.size()), 2, px24RGB);
  for (int32_t y = 0; y < 2; ++y)
    for (size_t i = 0; i < px.size(); ++i) static_cast<TRGB*>(b->GetScanLine(y))[i] = px[i];
  return b;
}
TRGB At(TPxBitmap& b, int32_t x, int32_t y) { return static_cast<TRGB*>(b.GetScanLine(y))[x]; }
}  // namespace

TEST(ColorMarks, RedEyesDarkenOnlyRedPixels) {
  struct Case {
    TRGB in, out;  // b, g, r
  };
  // The table brackets the threshold: q = 0.59 must stay untouched while q = 0.9 is already
  // darkened.
  const std::vector<Case> cases = {
      {{0, 0, 255}, {0, 0, 0}},          // pure red: q = 127.5
      {{100, 100, 100}, {100, 100, 100}},  // grey: q = 0.5
      {{40, 50, 200}, {20, 38, 0}},      // deep red: o close to 0
      {{60, 60, 120}, {48, 54, 72}},     // q = 1: m = 0.775
      {{10, 40, 90}, {9, 37, 65}},       // k limited to 0.5, q = 0.9
      {{80, 90, 100}, {80, 90, 100}},    // q = 0.59
  };
  std::vector<TRGB> in;
  for (const auto& c : cases) in.push_back(c.in);
  auto b = Row24(in);
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  p.RemoveRedEyes();
  EXPECT_EQ(p.UndoCaptions(0), "RemoveRedEyes");
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(At(*b, int32_t(i), 1), cases[i].out) << i;
}

TEST(ColorMarks, GammaCurvesOnChosenChannels) {
  // Gamma 1 keeps every value of 24- and 48-bit pictures; 0 and below change nothing at all.
  for (TPxPixelFormat pf : {px24RGB, px48RGB})
    for (double gamma : {1.0, 0.0, -2.0}) {
      auto b = RandomPicture(33, 9, pf, 3);
      TPxBitmap before(b.get());
      TObject owner;
      TPixoProc p(&owner);
      p.AttachToPxBitmap(b.get());
      p.GammaCorrect(gamma, PxAllChannels);
      EXPECT_TRUE(SamePixels(*b, before)) << int(pf) << " " << gamma;
      // Gamma 1 still runs as an operation and stores its undo entry although no pixel changes; 0
      // and -2 leave no entry.
      EXPECT_EQ(p.UndoCount(), gamma > 0 ? 1 : 0);
    }
  // Gamma 2 on red only: the square-root curve.
  auto b = RandomPicture(40, 5, px24RGB, 8);
  TPxBitmap before(b.get());
  TPixoProc::CreateFromBitmap(b.get())->GammaCorrect(2, PxChannelBit(pxcRed));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const TRGB o = At(before, x, y), n = At(*b, x, y);
      // The exponent is 1 / gamma, so red 64 gives 255 x sqrt(64 / 255) = 127.75, stored as 128.
      EXPECT_EQ(n.r, uint8_t(std::nearbyint(255 * std::sqrt(o.r / 255.0))));
      EXPECT_EQ(n.g, o.g);
      EXPECT_EQ(n.b, o.b);
    }
  // 48-bit: blue (the third word) only.
  TPxBitmap w(2, 1, px48RGB);
  auto* s = static_cast<uint16_t*>(w.GetScanLine(0));
  for (int i = 0; i < 6; ++i) s[i] = uint16_t(1000 * (i + 1) * 7);
  TPixoProc::CreateFromBitmap(&w)->GammaCorrect(0.5, PxChannelBit(pxcBlue));
  for (int i = 0; i < 6; ++i) {
    const double v = 1000.0 * (i + 1) * 7;
    // Gamma 0.5 means exponent 2: the blue word 21000 becomes 21000 x 21000 / 65535 = 6729.2,
    // stored as 6729.
    EXPECT_EQ(s[i], i % 3 == 2 ? uint16_t(std::nearbyint(65535 * std::pow(v / 65535, 2))) : uint16_t(v)) << i;
  }
}

TEST(ColorMarks, TransparentColorsInTheAlphaChannel) {
  auto b = RandomPicture(20, 6, px24RGB, 5);
  // The columns are multiples of 3, so x % 6 is 0 or 3 and the white pixels land on those two
  // rows.
  for (int32_t x = 0; x < 20; x += 3) static_cast<TRGB*>(b->GetScanLine(x % 6))[x] = TRGB{255, 255, 255};
  // One level short of white in green only: with both bounds at pure white this pixel must stay
  // opaque.
  static_cast<TRGB*>(b->GetScanLine(2))[1] = TRGB{255, 254, 255};
  ASSERT_FALSE(b->HasAlphaChannel());
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  const TRGB white{255, 255, 255};
  p.SetTransparentColors(white, white, 0);
  EXPECT_EQ(p.UndoCaptions(0), "SetTransparentColors");
  ASSERT_TRUE(b->HasAlphaChannel());
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 20; ++x)
      EXPECT_EQ(b->GetAlpha(x, y), At(*b, x, y) == white ? 0 : 255) << x << "," << y;
  EXPECT_FALSE(b->AlphaChannel()->Full());

  // 1-bit: MinColor's red chooses black (0) or white pixels.
  for (uint8_t red : {0, 1}) {
    auto one = RandomPicture(19, 3, px1g, 6);
    TPixoProc::CreateFromBitmap(one.get())->SetTransparentColors(TRGB{0, 0, red}, TRGB{}, 300);
    for (int32_t x = 0; x < 19; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is read from byte 1 after a shift by 5.
      const bool white = (static_cast<uint8_t*>(one->GetScanLine(1))[x >> 3] >> (7 - (x & 7))) & 1;
      // Alpha is a byte, so 300 is stored as its low 8 bits, 44; pixels of the other colour get
      // 255.
      EXPECT_EQ(one->GetAlpha(x, 1), white == (red != 0) ? 300 & 255 : 255);
    }
  }
}

TEST(ColorMarks, PaintMarkGrid) {
  struct Case {
    int32_t frequency;
    std::vector<int32_t> painted;  // rows and columns alike
  };
  // The frequency is the number of unpainted pixels between marks, so 2 gives a step of 3.
  // Negative values act like 0, and 9 steps past the 7-pixel edge after the first mark.
  for (const Case& c : {Case{2, {0, 3, 6}}, Case{0, {0, 1, 2, 3, 4, 5, 6}}, Case{-4, {0, 1, 2, 3, 4, 5, 6}}, Case{9, {0}}}) {
    TPxBitmap b(7, 7, px24RGB);
    b.Fill(0.0);
    TObject owner;
    TPixoProc p(&owner);
    p.AttachToPxBitmap(&b);
    const TRGB mark{30, 20, 10};
    p.PaintMark(c.frequency, mark);
    // The caption keeps the frequency as passed, even -4, and lists the colour as red, green,
    // blue, the reverse of TRGB's order.
    EXPECT_EQ(p.UndoCaptions(0), "PaintMark " + std::to_string(c.frequency) + ", (10, 20, 30)");
    const auto in = [&](int32_t v) { return std::find(c.painted.begin(), c.painted.end(), v) != c.painted.end(); };
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 7; ++x)
        EXPECT_EQ(At(b, x, y), (in(x) && in(y)) ? mark : TRGB{}) << c.frequency << " " << x << "," << y;
  }
}

TEST(ColorMarks, DominantColor) {
  // 1-bit, half black and half white: white at 50 percent.
  TPxBitmap one(16, 2, px1g);
  // Each row holds 8 white and 8 black pixels, an exact tie, which white must win.
  for (int32_t y = 0; y < 2; ++y) static_cast<uint8_t*>(one.GetScanLine(y))[0] = 0xF0, static_cast<uint8_t*>(one.GetScanLine(y))[1] = 0x0F;
  TRGB c{1, 2, 3};
  EXPECT_EQ(TPixoProc::CreateFromBitmap(&one)->GetDominantColor(c), 50);
  EXPECT_EQ(c, (TRGB{255, 255, 255}));
  // Clearing these four white pixels leaves 20 black of 32, which is 62.5 percent.
  static_cast<uint8_t*>(one.GetScanLine(0))[0] = 0;
  EXPECT_EQ(TPixoProc::CreateFromBitmap(&one)->GetDominantColor(c), 62.5);
  EXPECT_EQ(c, (TRGB{0, 0, 0}));

  // 24-bit: colours sharing a hash slot (packed values 8192 apart) are counted apart.
  const TRGB a{1, 0, 0}, b{1, 0x20, 0}, d{1, 0, 0x40}, e{9, 9, 9};
  // Colour b fills 5 of 10 columns; if a, b and d were merged in their slot, the answer would be
  // 90 instead of 50.
  auto pic = Row24({a, b, b, d, b, a, e, b, d, b});
  int32_t notices = 0;
  auto p = TPixoProc::CreateFromBitmap(pic.get());
  p->OnFinishWork = [&](TObject*) { ++notices; };
  EXPECT_EQ(p->GetDominantColor(c), 50);
  EXPECT_EQ(c, b);
  EXPECT_EQ(notices, 1);

  // Other formats: -1 and the colour unchanged.
  TPxBitmap grey(4, 4, px8g);
  grey.Fill(3.0);
  c = TRGB{7, 7, 7};
  EXPECT_EQ(TPixoProc::CreateFromBitmap(&grey)->GetDominantColor(c), -1);
  EXPECT_EQ(c, (TRGB{7, 7, 7}));
}
