/*
 * Checks the bitmap editor in two ways. The convention tests run a table of named operations
 * through the same steps and compare whole pictures and recorded progress calls, so an operation
 * is covered by adding an entry. The remaining tests look at single parts: who owns the attached
 * objects, the pixel helpers, the red-eye weights and the blend modes. Pictures come from the
 * befix helpers, whose patterns depend only on format, size and seed, so two bitmaps filled alike
 * start out equal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/filters/ImgSource_Wrapper.h"

using namespace befix;

namespace {

using TOp = std::function<void(Tbitmapeditor&, TBitmap*, TRect)>;

// Name labels a failure through SCOPED_TRACE. Op must pass a null bitmap on to the editor, since
// the test calls it with one.
struct TNamedOp {
  const char* Name;
  TOp Op;
};

// Operations that follow the editor's conventions, one of each family.
std::vector<TNamedOp> Representatives() {
  return {
      {"Negative", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._Negative(b, r); }},
      {"LUTtoGray",
       [](Tbitmapeditor& e, TBitmap* b, TRect r) {
         TbeLUT t;
         e.GetGammaLUT(t, 1, 2);
         e._ApplyLUT1x1toGray(t, b, r);
       }},
      {"LUTtoLum",
       [](Tbitmapeditor& e, TBitmap* b, TRect r) {
         TbeLUT t;
         e.GetBrightnessLUT(t, 30, bmAll);
         e._ApplyLUT1x1toLum(t, b, r);
       }},
      {"Curves",
       [](Tbitmapeditor& e, TBitmap* b, TRect r) {
         e._ApplyCurvesbyPoints(b, r, {{0, 0}, {100, 140}, {255, 255}}, {}, {{0, 30}, {255, 200}}, {}, false);
       }},
      {"Contrast", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._ChangeContrast(b, r, 127, 40); }},
      {"HueShift", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._HueShift(b, r, 90); }},
      {"ApplyColor", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._ApplyColor(b, r, 0x336699, 200, blmmultiply); }},
      {"ChannelsCopy", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._Channels_Copy(b, r, chcopy_RedToGreenBlue); }},
      {"Convolution", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._ApplyCONVFilter(b, r, 7); }},
      {"Blend",
       [](Tbitmapeditor& e, TBitmap* b, TRect r) {
         TBitmap fore;
         // The foreground matches the background's format and size but has another seed, so the
         // two differ. With a null background it stays empty and the null still reaches _Blend.
         if (b) Pattern(fore, b->PixelFormat(), b->Width(), b->Height(), 99);
         e._Blend(&fore, b, TPoint{0, 0}, r, 200, blmscreen, 127);
       }},
  };
}

}  // namespace

TEST(BitmapEditorConventions, RectanglesFormatsAndProgressAreTheSameForEveryOperation) {
  for (const TNamedOp& op : Representatives()) {
    SCOPED_TRACE(op.Name);
    Tbitmapeditor ed;
    // An oversize rectangle is clipped: the same as the whole picture, corners included.
    TBitmap a, b, orig;
    Pattern(a, pf24bit, 100, 50);
    Pattern(b, pf24bit, 100, 50);
    orig.Assign(a);
    op.Op(ed, &a, Rect(-10, -10, 10000, 10000));
    op.Op(ed, &b, Whole(b));
    EXPECT_EQ(Bytes(a), Bytes(b));
    // Equality alone would also hold if both runs missed the last row or column, so the bottom
    // right pixel must have changed from the original.
    EXPECT_NE(std::vector<uint8_t>(Px(a, 99, 49), Px(a, 99, 49) + 3),
              std::vector<uint8_t>(Px(orig, 99, 49), Px(orig, 99, 49) + 3));
    // Left > Right and Top > Bottom change nothing.
    op.Op(ed, &a, Rect(60, 0, 40, 49));
    // Both calls work on the picture already processed. A second pass over any part of it would
    // make it differ from b.
    op.Op(ed, &a, Rect(0, 30, 99, 10));
    EXPECT_EQ(Bytes(a), Bytes(b));
    // 1- and 4-bit pictures are returned unchanged; so is a nil bitmap.
    for (TPixelFormat f : {pf1bit, pf4bit}) {
      TBitmap low;
      Pattern(low, f, 30, 20);
      const auto before = Bytes(low);
      op.Op(ed, &low, Whole(low));
      EXPECT_EQ(Bytes(low), before);
    }
    op.Op(ed, nullptr, Rect(0, 0, 10, 10));
    // Progress before rows 0, 50, 100 and 150 of a 200-row rectangle, then 0.
    TBitmap tall;
    Pattern(tall, pf32bit, 16, 200);
    std::vector<int32_t> seen;
    ed.SetOnprogress([&](TObject* s, int32_t per) {
      // The sender must be the editor itself, not one of its attached objects.
      EXPECT_EQ(s, &ed);
      seen.push_back(per);
    });
    op.Op(ed, &tall, Whole(tall));
    // One call comes every 50 rows with the share done, row * 100 / 200, so row 150 gives 75. The
    // closing call is 0, not 100.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75, 0}));
    // Counted from the rectangle's first row.
    TBitmap taller;
    Pattern(taller, pf24bit, 8, 320);
    seen.clear();
    // Rows 100 to 299 are again 200 rows, so the percentages repeat. Reckoned from the top of the
    // 320-row picture they would be different.
    op.Op(ed, &taller, Rect(0, 100, 7, 299));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75, 0}));
  }
}

TEST(BitmapEditorConventions, AnExceptionLeavesAfterTheFinalProgressCall) {
  const std::vector<TNamedOp> ops{
      {"Negative", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._Negative(b, r); }},
      {"HueShift", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._HueShift(b, r, 10); }},
      {"ChangeHVS", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._ChangeHVS(b, r, 10, 0.1, 0.1); }},
      {"BlendDissolve",
       [](Tbitmapeditor& e, TBitmap* b, TRect r) {
         TBitmap fore;
         if (b) Pattern(fore, pf24bit, b->Width(), b->Height(), 3);
         e._BlendDissolve(&fore, b, TPoint{0, 0}, r, 128, blmnormal, 0);
       }},
      {"Convolution", [](Tbitmapeditor& e, TBitmap* b, TRect r) { e._ApplyCONVFilter(b, r, 3); }},
  };
  for (const TNamedOp& op : ops) {
    SCOPED_TRACE(op.Name);
    Tbitmapeditor ed;
    std::vector<int32_t> seen;
    ed.SetOnprogress([&](TObject*, int32_t per) {
      seen.push_back(per);
      // 50 is reported before row 100. The callback throws at that value alone, so the closing
      // call with 0 can still be recorded.
      if (per == 50) throw EBitmapEditorError("stop");
    });
    TBitmap b;
    Pattern(b, pf24bit, 10, 200);
    EXPECT_THROW(op.Op(ed, &b, Whole(b)), EBitmapEditorError);
    // 75 is absent because the work stopped at row 100, yet the final 0 arrives before the
    // exception reaches the caller.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 0}));
  }
}

TEST(BitmapEditor, OwnsOnlyTheCompanionsItMade) {
  TImgSource bridge(true);
  TBlendingEngine engine(255, -1);
  {
    // The editor gets pointers to two local objects and ends with the inner scope. If it deleted
    // them, they would be destroyed a second time at the end of the test.
    Tbitmapeditor shared(&bridge, &engine);
    EXPECT_EQ(shared.AttachedBlendEngine(), &engine);
    EXPECT_EQ(shared.AttachedImgSource(), &bridge);
  }
  EXPECT_EQ(engine.OpacityBase(), 255);  // still alive
  Tbitmapeditor own;
  ASSERT_NE(own.AttachedBlendEngine(), nullptr);
  EXPECT_EQ(own.AttachedBlendEngine()->OpacityBase(), 255);
  EXPECT_FALSE(own.AttachedImgSource()->InitOnce());
}

TEST(BitmapEditor, PixelFunctionsGiveTheKnownValues) {
  // The first byte becomes the highest: 1 * 65536 + 2 * 256 + 3 = 66051. The fourth byte is
  // dropped.
  EXPECT_EQ(BGRAtoColor({1, 2, 3, 4}), 66051u);
  const auto a = AmplifyBGRA({100, 200, 200, 0});
  EXPECT_EQ((std::array<uint8_t, 3>{a[0], a[1], a[2]}), (std::array<uint8_t, 3>{67, 255, 255}));
  const auto b = AmplifyBGRA({10, 20, 40, 0});
  EXPECT_EQ((std::array<uint8_t, 3>{b[0], b[1], b[2]}), (std::array<uint8_t, 3>{7, 13, 62}));
  // All four bytes are inverted as 255 - v, the last one included: 1 becomes 254.
  EXPECT_EQ(InvertedBGRA({0, 10, 255, 1}), (TbeBGRAbytearray{255, 245, 0, 254}));

  Tbitmapeditor ed;
  EXPECT_EQ(ed.RedEyeGrayConsts(), BE_RedEyeGrayConsts_Blue);
  // Colours hold red in the low byte and blue in the third, so 0x0000FF is red.
  ed.SetRedEyeGrayConsts(0x0000FF);  // red
  EXPECT_FLOAT_EQ(ed.RedEyeGrayConsts()[0], 0.36f);
  EXPECT_FLOAT_EQ(ed.RedEyeGrayConsts()[1], 0.52f);
  EXPECT_FLOAT_EQ(ed.RedEyeGrayConsts()[2], 0.12f);
  ed.SetRedEyeGrayConsts(0xFF0000);  // blue
  EXPECT_FLOAT_EQ(ed.RedEyeGrayConsts()[0], 0.33f);
  ed.SetRedEyeGrayConsts(0);  // black: the red set
  EXPECT_FLOAT_EQ(ed.RedEyeGrayConsts()[2], 0.12f);
  // Each editor keeps its own weights; _ColorizeOver sets those of the editor it runs on.
  Tbitmapeditor other;
  TBitmap px;
  Solid(px, pf24bit, 2, 2, {10, 20, 30});
  other._ColorizeOver(&px, Whole(px), 0x0000FF, 128);
  EXPECT_FLOAT_EQ(other.RedEyeGrayConsts()[0], 0.36f);
  EXPECT_EQ(ed.RedEyeGrayConsts()[0], BE_RedEyeGrayConsts_Red[0]);
  Tbitmapeditor third;
  // An editor made after the others were changed still starts with the blue set, so the changes
  // did not reach the shared defaults.
  EXPECT_EQ(third.RedEyeGrayConsts(), BE_RedEyeGrayConsts_Blue);
}

TEST(BitmapEditor, BlendModesMapBothWaysAndKeepTheirFormulas) {
  std::set<int32_t> engine;
  for (int32_t m = 0; m < BE_BlendModeCount; ++m) {
    const int32_t e = Convert_Blendmode_to_BLENGMode(static_cast<Tbeblendmode>(m));
    // The round trip below fails if two modes share an engine number, so the set ends up with one
    // entry per mode.
    engine.insert(e);
    EXPECT_EQ(Convert_BLENGMode_to_Blendmode(e), m);
  }
  EXPECT_EQ(engine.size(), 33u);
  EXPECT_EQ(*engine.rbegin(), 32);
  // 33 is the first number past the largest one in use, and it must throw rather than map to some
  // mode.
  EXPECT_THROW(Convert_BLENGMode_to_Blendmode(33), EBitmapEditorError);

  Tbitmapeditor ed;
  // Background first, then foreground, at transparency 0. Both pixels are grey, so channel 0 is
  // enough to read the result.
  auto blend = [&](Tbeblendmode m, uint8_t b, uint8_t f) {
    return ed.BlendPixel_Legacy({b, b, b, 0}, {f, f, f, 0}, 0, m, 3, 127)[0];
  };
  for (int32_t v : {0, 1, 77, 128, 254, 255}) {
    const auto u = static_cast<uint8_t>(v);
    EXPECT_EQ(blend(blmmultiply, 255, u), u);
    EXPECT_EQ(blend(blmscreen, 0, u), u);
    // Dodge with 255 gives 255 even over 0, and burn with 0 gives 0 even over 255. These are the
    // inputs where a plain division formula would divide by zero.
    EXPECT_EQ(blend(blmdodge, u, 255), 255);
    EXPECT_EQ(blend(blmBurn, u, 0), 0);
    // The average rounds down: 77 and 100 give 88.
    EXPECT_EQ(blend(blmaverage, u, 100), (v + 100) / 2);
  }
  // Transparency 255 keeps the background; a channel blend by the per-channel formula.
  EXPECT_EQ(ed.BlendPixel_Legacy({10, 20, 30, 0}, {200, 200, 200, 0}, 255, blmnormal, 3, 127)[2], 30);
  // Integer division again: 20000 / 255 gives 78.
  EXPECT_EQ(ed.BlendChannel_Legacy(200, 100, 0, blmmultiply), 200 * 100 / 255);
  // A mode without a per-channel formula returns the background value, the first argument.
  EXPECT_EQ(ed.BlendChannel_Legacy(200, 100, 0, blmHue), 200);  // no channel formula
}
