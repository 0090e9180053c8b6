#include <gtest/gtest.h>

#include "JpegPngTestUtil.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxGIFCompose.h"

using namespace jptest;

namespace {

// A stand-in for the GIF codec: three 4 x 4 frames on a 10 x 4 screen at x = 0, 3, 6, in red,
// green and blue; frame 1 is disposed by restoring the background (white). Frame 2 is transparent
// in its right half.
void FakeGifReader(TStream&, TPxBitmap* B, TIOParamsVals& P, bool, TProgressRec&) {
  const int32_t i = P.GIF_ImageIndex();
  P.SetGIF_ImageCount(3);
  P.SetGIF_WinWidth(10);
  P.SetGIF_WinHeight(4);
  P.SetGIF_XPos(i * 3);
  P.SetGIF_YPos(0);
  P.SetGIF_Background(TRGB{255, 255, 255});
  P.SetGIF_Action(i == 1 ? ioGIF_DrawBackground : ioGIF_DontRemove);
  const TRGB c[3] = {TRGB{0, 0, 255}, TRGB{0, 255, 0}, TRGB{255, 0, 0}};
  B->Allocate(4, 4, px24RGB);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) B->SetPixels_px24RGB(x, y, c[i]);
  if (i == 2)
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) B->SetAlpha(x, y, x < 2 ? 255 : 0);
}

}  // namespace

// Frame 2 after frame 1 (disposal: background) shows over the background in frame 1's rectangle,
// transparent where frame 2 does not cover it; frame 0 stays where nothing covered it.
TEST(GifCompose, DisposalAndTransparency) {
  const TPxReadImageStream reader = PxGIFComposingReader(FakeGifReader);
  TMemoryStream s;
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  p.SetGIF_ImageIndex(2);
  TProgressHolder h;
  reader(s, &b, p, false, h.rec);
  ASSERT_EQ(b.Width(), 10);
  EXPECT_EQ(p.GIF_ImageIndex(), 2);
  EXPECT_EQ(b.GetPixels_px24RGB(1, 1), (TRGB{0, 0, 255}));     // frame 0, never disposed
  EXPECT_EQ(b.GetAlpha(1, 1), 255);
  EXPECT_EQ(b.GetPixels_px24RGB(6, 1), (TRGB{255, 0, 0}));     // frame 2's opaque half
  EXPECT_EQ(b.GetPixels_px24RGB(4, 1), (TRGB{255, 255, 255})); // frame 1's area, background
  EXPECT_EQ(b.GetAlpha(4, 1), 0);
  EXPECT_EQ(b.GetAlpha(8, 1), 0);                              // frame 2's transparent half
  // An index past the last frame gives every frame.
  TPxBitmap all;
  TIOParamsVals q(nullptr);
  q.SetGIF_ImageIndex(9);
  reader(s, &all, q, false, h.rec);
  EXPECT_EQ(all.GetPixels_px24RGB(6, 1), (TRGB{255, 0, 0}));
  EXPECT_EQ(q.GIF_ImageIndex(), 9);
  // Frame 0 alone.
  TPxBitmap first;
  TIOParamsVals r(nullptr);
  reader(s, &first, r, false, h.rec);
  EXPECT_EQ(first.GetPixels_px24RGB(1, 1), (TRGB{0, 0, 255}));
  EXPECT_EQ(first.GetAlpha(5, 1), 0);
}

// A 65535 x 65535 logical screen over two 1 x 1 frames and a few bytes of data is refused rather
// than allocated (17 GB of canvas); a single frame on such a screen is the frame itself.
TEST(GifCompose, HugeScreenIsBoundedByTheData) {
  for (const int32_t frames : {2, 1}) {
    const TPxReadImageStream reader = PxGIFComposingReader([frames](TStream&, TPxBitmap* B, TIOParamsVals& P, bool, TProgressRec&) {
      P.SetGIF_ImageCount(frames);
      P.SetGIF_WinWidth(65535);
      P.SetGIF_WinHeight(65535);
      B->Allocate(1, 1, px24RGB);
      B->SetPixels_px24RGB(0, 0, TRGB{1, 2, 3});
    });
    TMemoryStream s;
    const uint8_t data[16] = {};
    s.WriteBuffer(data, sizeof data);
    s.SetPosition(0);
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    p.SetGIF_ImageIndex(1);
    TProgressHolder h;
    reader(s, &b, p, false, h.rec);
    EXPECT_EQ(h.aborting.load(), frames == 2) << frames;
    EXPECT_EQ(b.Width(), frames == 2 ? 0 : 1) << frames;
  }
}
