// The quick fix, the decontrast overlay, dehaze, clarity and the enhancement presets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

using namespace befix;

namespace {

// Fills b with a different slope in each channel plus a fine ripple, so that corrections have both
// detail and range to work on. The ripple is at most 10 * 4 + 25 = 65, which keeps the largest
// sum, the first channel's 30 + 149 + 65 = 244, inside a byte. The first two bytes are written
// unconditionally, so f needs at least two bytes a pixel.
void Textured(TBitmap& b, TPixelFormat f, int32_t W, int32_t H) {
  b.SetPixelFormat(f);
  b.SetSize(W, H);
  const int32_t bpp = b.BitsPerPixel() / 8;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = Px(b, x, y);
      const int32_t ripple = ((x * 7 + y * 3) % 11) * 4 + ((x / 3 + y / 2) % 2) * 25;
      p[0] = static_cast<uint8_t>(30 + (x * 150) / W + ripple);
      p[1] = static_cast<uint8_t>(40 + (y * 130) / H + ripple);
      if (bpp >= 3) p[2] = static_cast<uint8_t>(50 + ((x + y) * 110) / (W + H) + ripple);
      if (bpp == 4) p[3] = 77;
    }
}

// Gives the mean over the rows of the summed change in the three colour bytes: a shift of 2 in
// each gives 6, not 2. Both pictures need the same size and at least three bytes a pixel; a fourth
// byte is not looked at.
double ColumnChange(TBitmap& a, TBitmap& b, int32_t x) {
  double s = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t c = 0; c < 3; ++c) s += std::abs(Px(a, x, y)[c] - Px(b, x, y)[c]);
  return s / a.Height();
}
double RowChange(TBitmap& a, TBitmap& b, int32_t y) {
  double s = 0;
  for (int32_t x = 0; x < a.Width(); ++x)
    for (int32_t c = 0; c < 3; ++c) s += std::abs(Px(a, x, y)[c] - Px(b, x, y)[c]);
  return s / a.Width();
}

// Builds a record in which nine strengths are 0 within -max to max and the stretch limits span 0
// to 255. Tests start from this neutral state, so a value that differs afterwards was written by
// the run.
TBEQuickFixRecord Record(int32_t max) {
  TBEQuickFixRecord r;
  for (TBEQuickFixRecord_Integer* p :
       {&r.param_AutoStretch, &r.param_Gamma, &r.param_Contrast, &r.param_Saturation, &r.param_ColorCast,
        &r.param_FillLight, &r.param_BackLight, &r.param_Levels_Shadows, &r.param_Levels_HighLights}) {
    p->value = 0;
    p->min = -max;
    p->max = max;
  }
  r.param_Stretch_Min = {0, 0, 0, 0, 0};
  r.param_Stretch_Max = {255, 255, 255, 255, 255};
  return r;
}

}  // namespace

TEST(QuickFix, SuggestModeWritesItsStrengths) {
  Tbitmapeditor ed;
  // Two maxima show that the strengths follow the record's own range and not a fixed 100.
  for (int32_t max : {100, 37}) {
    TBitmap b;
    Textured(b, pf24bit, 120, 80);
    TBEQuickFixRecord r = Record(max);
    r.param_Stretch_Min = {9, 9, 9, 9, 9};
    ed._QuickFix_Suggest_And_Do(&b, Whole(b), true, r, nullptr);
    // Stretch and colour cast removal are suggested at full strength. The four checked below
    // depend on the picture and only have to lie between 0 and max, although the record's range
    // would allow negative values.
    EXPECT_EQ(r.param_AutoStretch.value, max);
    EXPECT_EQ(r.param_ColorCast.value, max);
    for (const TBEQuickFixRecord_Integer* p :
         {&r.param_FillLight, &r.param_BackLight, &r.param_Levels_Shadows, &r.param_Levels_HighLights}) {
      EXPECT_GE(p->value, 0);
      EXPECT_LE(p->value, max);
      EXPECT_EQ(p->max, max);
      EXPECT_EQ(p->min, -max);
    }
    EXPECT_NE(r.param_Stretch_Min, (TbeBGRAGraybytearray{9, 9, 9, 9, 9}));  // the measured limits
  }
}

// Zeros everywhere, limits 0 and 255: every step is neutral. A max of 0 reads as neutral too.
TEST(QuickFix, NeutralCustomRecordKeepsThePixels) {
  Tbitmapeditor ed;
  for (int32_t max : {100, 0}) {
    TBitmap b;
    Textured(b, pf32bit, 90, 60);
    const auto before = Bytes(b);
    TBEQuickFixRecord r = Record(max);
    // A copy to compare with, since the custom run must read the record without writing
    // suggestions into it.
    const TBEQuickFixRecord kept = r;
    ed._QuickFix_Custom(&b, Whole(b), false, r, nullptr, nullptr);
    const auto after = Bytes(b);
    int32_t worst = 0;
    // The fourth byte is compared too. Bytes widen to int before the subtraction, so a drop counts
    // as much as a rise, and one level is allowed for rounding.
    for (size_t i = 0; i < after.size(); ++i) worst = std::max(worst, std::abs(after[i] - before[i]));
    EXPECT_LE(worst, 1) << max;
    EXPECT_EQ(r.param_FillLight.value, kept.param_FillLight.value);
    EXPECT_EQ(r.param_Stretch_Min, kept.param_Stretch_Min);
  }
}

TEST(QuickFix, CommentsProgressAndCursor) {
  Tbitmapeditor ed;
  std::vector<std::string> comments;
  std::vector<int32_t> progress;
  auto onComment = [&](TObject*, const std::string& s) { comments.push_back(s); };
  auto onProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
  TBitmap b;
  Textured(b, pf24bit, 60, 40);
  // The third argument switches the comments on. Both lists are compared whole and in order, so a
  // step added, dropped or moved has to be entered here.
  ed._QuickFix_AUTO(&b, Whole(b), true, onProgress, onComment);
  EXPECT_EQ(comments, (std::vector<std::string>{"Analyzing picture..", "Applying Histogram Stretch..",
                                                "Applying Fill Light and Back Light..", "Applying Auto Contrast..",
                                                "Applying Gamma Correction..", "Applying Color Cast Removal..",
                                                "Applying auto Saturation..", ""}));
  EXPECT_EQ(progress, (std::vector<int32_t>{20, 40, 50, 60, 70, 80, 100}));
  comments.clear();
  ed._QuickFix_AUTO(&b, Whole(b), false, onProgress, onComment);
  EXPECT_TRUE(comments.empty());

  std::vector<bool> cursor;
  // The cursor handler belongs to the editor and stays set for later calls, unlike the progress
  // and comment handlers, which are passed with each run.
  ed.SetOnBusyCursor([&](bool busy) { cursor.push_back(busy); });
  TBEQuickFixRecord r = Record(100);
  ed._QuickFix_Suggest_And_Do(&b, Whole(b), true, r, nullptr);
  EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
  cursor.clear();
  ed._QuickFix_AUTO(&b, Whole(b), false, nullptr, nullptr);  // the automatic run leaves the cursor alone
  // An amount of 0 must not raise the busy cursor either.
  ed._DeHaze(&b, Whole(b), 0);
  ed._DecontrastOverlay(&b, Whole(b), 0, false);
  EXPECT_TRUE(cursor.empty());
  ed._DeHaze_Auto(&b, Whole(b));
  EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
}

// A flat grey picture is never turned black; a smaller rectangle changes only itself.
TEST(QuickFix, FlatGreyAndRectangle) {
  Tbitmapeditor ed;
  // A flat picture has equal lowest and highest levels, so a stretch has no range to work with.
  // The sizes run from a single pixel to 1200 * 800 = 960000.
  for (auto [W, H] : {std::pair{1, 1}, std::pair{64, 48}, std::pair{1200, 800}}) {
    TBitmap b;
    Solid(b, pf24bit, W, H, {128, 128, 128});
    ed._QuickFix_AUTO(&b, Whole(b), false, nullptr, nullptr);
    EXPECT_GT(Px(b, W / 2, H / 2)[1], 60) << W;
  }
  TBitmap b, o;
  Textured(b, pf24bit, 80, 60);
  o.Assign(b);
  const TRect r = Rect(10, 5, 49, 39);
  ed._QuickFix_AUTO(&b, r, false, nullptr, nullptr);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x)
      if (x < 10 || x > 49 || y < 5 || y > 39) {
        for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Px(b, x, y)[c], Px(o, x, y)[c]);
      }
}

TEST(OneClick, KnownSettings) {
  Tbitmapeditor ed;
  EXPECT_EQ(Tbitmapeditor::DecontrastOverlay_MaskRadius(3000, 2000), 6);
  EXPECT_EQ(Tbitmapeditor::DecontrastOverlay_MaskRadius(500, 400), 1);
  const TBE_AutoEnhanceSettings s = BE_AutoEnhanceSettings(2000, 1000);
  EXPECT_EQ(s.blocksize6, 14);
  EXPECT_EQ(s.blocksize7, 7);
  EXPECT_EQ(s.radius7, 11);
  EXPECT_EQ(BE_AutoEnhanceSettings(1000, 500).sigma4, 30);
  TBitmap mid;
  Solid(mid, pf24bit, 40, 30, {100, 140, 180});
  // A picture with no level near black or white gets an amount of 0; the next one, half at 5 and
  // half at 250, must get a positive one.
  EXPECT_EQ(ed.GetAutomatic_DecontrastOverlay_Amount(&mid, Whole(mid)), 0);
  TBitmap ends;
  Solid(ends, pf24bit, 40, 30, {5, 5, 5});
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 40; ++x) Px(ends, x, y)[0] = Px(ends, x, y)[1] = Px(ends, x, y)[2] = 250;
  const int32_t amt = ed.GetAutomatic_DecontrastOverlay_Amount(&ends, Whole(ends));
  EXPECT_GT(amt, 0);
  EXPECT_LE(amt, 255);
  // Starts with non-zero edges, so the zero rectangle found afterwards is known to come from the
  // call.
  TRect red = Rect(1, 2, 3, 4);
  ed._DetectRedEyeRectangle(red, &mid, TPoint{5, 5});
  EXPECT_EQ(red, Rect(0, 0, 0, 0));
}

TEST(OneClick, NoOpsAndUnknownPresets) {
  Tbitmapeditor ed;
  TBitmap b;
  Textured(b, pf24bit, 50, 40);
  const auto before = Bytes(b);
  ed._AutoEnhance_px(&b, Whole(b), 0);
  // Neither 0 nor 9 is a preset, so both must leave the picture as it is.
  ed._AutoEnhance_px(&b, Whole(b), 9);
  ed._AutoDeepColors(&b, Whole(b));
  EXPECT_EQ(Bytes(b), before);
  ed._AutoEnhance_px(nullptr, Rect(0, 0, 5, 5), 3);
  TBitmap white;
  Solid(white, pf24bit, 30, 20, {255, 255, 255});
  const auto wb = Bytes(white);
  ed._AutoWhiteBalance(&white, Whole(white));
  EXPECT_EQ(Bytes(white), wb);
}

// The white balance's mask is the rectangle's own: a rectangle on the dark half of a picture
// whose other half is white is balanced evenly, its first columns as much as its last.
TEST(OneClick, WhiteBalanceMaskInRegister) {
  Tbitmapeditor ed;
  TBitmap b, o;
  Solid(b, pf24bit, 60, 20, {255, 255, 255});
  // The right half: rows of a light warm gray (the balance's reference) between darker rows.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 30; x < 60; ++x) {
      // Within a row all these pixels are alike, so a change that differs between columns points
      // to a mask out of step with the rectangle.
      uint8_t* p = Px(b, x, y);
      p[0] = y % 2 ? 60 : 185;
      p[1] = y % 2 ? 70 : 190;
      p[2] = y % 2 ? 80 : 200;
    }
  o.Assign(b);
  ed._AutoWhiteBalance(&b, Rect(30, 0, 59, 19));
  const double first = ColumnChange(b, o, 30), last = ColumnChange(b, o, 59);
  EXPECT_GT(last, 0.0);
  // The tolerance is half a level plus five percent: a change of 20 in the last column allows a
  // difference of 1.5.
  EXPECT_NEAR(first, last, 0.5 + 0.05 * last);
  EXPECT_EQ(ColumnChange(b, o, 29), 0.0);
}

// Each correction over the whole picture reaches its last column and row about as much as the
// ones next to them.
TEST(OneClick, NoSeamAtTheRightOrBottom) {
  Tbitmapeditor ed;
  const std::pair<const char*, std::function<void(TBitmap&)>> runs[] = {
      {"quick fix", [&](TBitmap& b) { ed._QuickFix_AUTO(&b, Whole(b), false, nullptr, nullptr); }},
      {"decontrast", [&](TBitmap& b) { ed._DecontrastOverlay(&b, Whole(b), 180, false); }},
      {"decontrast midtones", [&](TBitmap& b) { ed._DecontrastOverlay(&b, Whole(b), 180, true); }},
      {"dehaze", [&](TBitmap& b) { ed._DeHaze_Auto(&b, Whole(b)); }},
      {"clarify", [&](TBitmap& b) { ed._Clarify_auto(&b, Whole(b), cmStrong); }},
      {"preset 1", [&](TBitmap& b) { ed._AutoEnhance_px(&b, Whole(b), 1); }},
      {"preset 2", [&](TBitmap& b) { ed._AutoEnhance_px(&b, Whole(b), 2); }},
      {"preset 3", [&](TBitmap& b) { ed._AutoEnhance_px(&b, Whole(b), 3); }},
      {"preset 8", [&](TBitmap& b) { ed._AutoEnhance_px(&b, Whole(b), 8); }},
      {"white balance", [&](TBitmap& b) { ed._AutoWhiteBalance(&b, Whole(b)); }},
  };
  for (const auto& [label, run] : runs) {
    SCOPED_TRACE(label);
    TBitmap b, o;
    Textured(b, pf24bit, 90, 70);
    o.Assign(b);
    run(b);
    const double lastC = ColumnChange(b, o, 89), prevC = ColumnChange(b, o, 88);
    const double lastR = RowChange(b, o, 69), prevR = RowChange(b, o, 68);
    // Catches a run that does nothing, which would satisfy the comparisons below with zeros.
    EXPECT_GT(prevC + prevR, 0.0);
    // The texture differs from column to column, so an edge need not match its neighbour, only get
    // at least 30 percent of its change. An edge that was skipped would show 0 and fail.
    EXPECT_GE(lastC, 0.3 * prevC);
    EXPECT_GE(lastR, 0.3 * prevR);
    EXPECT_TRUE(lastC > 0 || prevC == 0);
    EXPECT_TRUE(lastR > 0 || prevR == 0);
  }
  // A rectangle one pixel wide clarifies without trouble.
  TBitmap t;
  Textured(t, pf24bit, 40, 30);
  ed._Clarify(&t, Rect(5, 0, 5, 29), 2, 3.0f, 70, cmSubtle);
}

// The presets built on the processing enhancements give a 32-bit picture the colours they give
// the same picture in 24 bits, over the whole picture and over a rectangle, and leave the fourth
// byte as it was.
TEST(OneClick, ProcessingPresetsOn32BitPicturesKeepTheFourthByte) {
  Tbitmapeditor ed;
  for (const int32_t preset : {1, 2, 3}) {
    for (const TRect r : {Rect(0, 0, 63, 47), Rect(9, 5, 50, 40)}) {
      SCOPED_TRACE(testing::Message() << "preset " << preset << " rect " << r.Left);
      TBitmap b24, b32;
      Textured(b24, pf24bit, 64, 48);
      Textured(b32, pf32bit, 64, 48);
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) Px(b32, x, y)[3] = static_cast<uint8_t>((x * 5 + y * 3) % 256);
      const auto before24 = Bytes(b24);
      const auto before32 = Bytes(b32);
      ed._AutoEnhance_px(&b24, r, preset);
      ed._AutoEnhance_px(&b32, r, preset);
      ASSERT_EQ(b32.PixelFormat(), pf32bit);
      EXPECT_NE(Bytes(b24), before24);
      int32_t changed = 0, differ = 0, alphaMoved = 0;
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
          const uint8_t* p = Px(b32, x, y);
          const uint8_t* q = Px(b24, x, y);
          // before32 is the whole picture as one run of bytes: with 256 bytes a row, pixel (3, 2)
          // starts at 2 * 256 + 12 = 524.
          const uint8_t* o = &before32[static_cast<size_t>(y) * b32.RowBytes() + x * 4];
          for (int c = 0; c < 3; ++c) {
            differ += p[c] != q[c];
            changed += p[c] != o[c];
          }
          alphaMoved += p[3] != o[3];
        }
      EXPECT_EQ(differ, 0);
      // Counts bytes, not pixels. The smaller rectangle has 42 * 36 * 3 = 4536 colour bytes, so
      // more than a fifth of them must have changed.
      EXPECT_GT(changed, 1000);
      EXPECT_EQ(alphaMoved, 0);
    }
  }
}
