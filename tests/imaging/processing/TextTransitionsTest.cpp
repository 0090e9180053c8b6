// Text drawn into pictures, transition frames and the previews dialog's round trip.
#include <gtest/gtest.h>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxTransitions.h"

namespace {
// The bounding box of the pixels that differ from the background colour.
TRect InkBox(TPxBitmap& b, TRGB bg) {
  TRect r{b.Width(), b.Height(), -1, -1};
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (!(b.GetPixels(x, y) == bg)) {
        r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x), r.Bottom = std::max(r.Bottom, y);
      }
  return r;
}
}  // namespace

TEST(TextOut, SpecialPositionsAngleAndQuality) {
  const TRGB white{255, 255, 255};
  TPxBitmap b(200, 100, px24RGB);
  b.Fill(static_cast<double>(0xFFFFFF));
  auto p = TPixoProc::CreateFromBitmap(&b);
  TFont f;
  f.SetName("DejaVu Sans");
  f.SetHeight(-20);
  f.SetColor(0x0000FF);  // red
  p->TextOut(-902, -902, "Hello", &f, 0, true);
  const TRect c = InkBox(b, white);
  ASSERT_GE(c.Right, c.Left);
  // Centred: equal room on both sides, within the glyphs' own side bearings.
  EXPECT_NEAR(c.Left, 200 - 1 - c.Right, 4);
  EXPECT_NEAR(c.Top, 100 - 1 - c.Bottom, 6);

  // -903: a twentieth of the picture from the right and bottom.
  b.Fill(static_cast<double>(0xFFFFFF));
  p->TextOut(-903, -903, "Hi", &f, 0, false);
  const TRect r = InkBox(b, white);
  EXPECT_LE(r.Right, 200 - 10);
  EXPECT_GE(r.Right, 200 - 10 - 4);
  // Without anti-aliasing every pixel is either the ink or the background.
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x) {
      const TRGB q = b.GetPixels(x, y);
      ASSERT_TRUE(q == white || q == (TRGB{0, 0, 255})) << x << "," << y;
    }

  // Turned by 90 degrees the text runs upwards: taller than wide.
  b.Fill(static_cast<double>(0xFFFFFF));
  p->TextOut(100, 90, "Hello", &f, 90, true);
  const TRect v = InkBox(b, white);
  EXPECT_GT(v.Bottom - v.Top, v.Right - v.Left);
  EXPECT_LE(v.Bottom, 92);
  EXPECT_EQ(p->UndoCount(), 0);  // no owner, no undo
}

TEST(Transitions, SizesFramesAndErrors) {
  TPixoProc p;
  TBitmap dest;
  EXPECT_THROW(p.CreateTransitionBitmap(0.5f, &dest), Exception);
  try {
    p.CreateTransitionBitmap(0.5f, &dest);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Transition has not been prepared!");
  }
  // A 640 x 480 start and an 800 x 300 end are both brought to 800 x 480.
  TBitmap start, end;
  start.SetPixelFormat(pf24bit);
  start.SetSize(640, 480);
  start.Canvas()->Brush()->SetColor(0x000000);
  start.Canvas()->FillRect(TRect{0, 0, 640, 480});
  end.SetPixelFormat(pf24bit);
  end.SetSize(800, 300);
  end.Canvas()->Brush()->SetColor(0xFFFFFF);
  end.Canvas()->FillRect(TRect{0, 0, 800, 300});
  p.PrepareTransitionBitmaps(&start, &end, pxttCrossFade, -1, -1, 0x808080, rfBilinear);
  EXPECT_EQ(start.Width(), 800);
  EXPECT_EQ(start.Height(), 480);
  EXPECT_EQ(end.Width(), 800);
  EXPECT_EQ(end.Height(), 480);
  // The end picture is centred over the background: grey bands above and below.
  EXPECT_EQ(end.Canvas()->Pixels(400, 10), 0x808080u);
  EXPECT_EQ(end.Canvas()->Pixels(400, 240), 0xFFFFFFu);
  p.CreateTransitionBitmap(0, &dest);
  EXPECT_EQ(dest.Canvas()->Pixels(400, 240), 0x000000u);
  p.CreateTransitionBitmap(1, &dest);
  EXPECT_EQ(dest.Canvas()->Pixels(400, 240), 0xFFFFFFu);
  p.CreateTransitionBitmap(0.5f, &dest);
  EXPECT_NEAR(static_cast<int>(dest.Canvas()->Pixels(400, 240) & 0xFF), 128, 1);  // halfway
  // A wipe to the right shows the end picture on the left part.
  p.PrepareTransitionBitmaps(&start, &end, pxttWipeRight, -1, -1, 0x808080, rfBilinear);
  p.CreateTransitionBitmap(0.25f, &dest);
  EXPECT_EQ(dest.Canvas()->Pixels(100, 240), 0xFFFFFFu);
  EXPECT_EQ(dest.Canvas()->Pixels(700, 240), 0x000000u);
  // Timings run from 0 to 1, accelerating and decelerating.
  for (auto t : {pxttLinear, pxttExponential, pxttLogarithmic}) {
    EXPECT_DOUBLE_EQ(TPxTransitionEngine::Timed(0, t), 0);
    EXPECT_NEAR(TPxTransitionEngine::Timed(1, t), 1, 1e-12);
  }
  EXPECT_LT(TPxTransitionEngine::Timed(0.5, pxttExponential), 0.5);
  EXPECT_GT(TPxTransitionEngine::Timed(0.5, pxttLogarithmic), 0.5);
}

namespace {
class TFakePreviews : public IPxPreviewsDialog {
public:
  bool Confirm = true;
  int32_t* SeenWidth;
  explicit TFakePreviews(int32_t* w) : SeenWidth(w) {}
  bool Execute(TPxBitmap* Source, TPxPreviewsSettings& S, TPxBitmap* Result, std::string& Caption) override {
    *SeenWidth = Source->Width();
    S.LockPreview = true;
    if (!Confirm) return false;
    Result->Assign(Source);
    Result->Fill(static_cast<double>(0x0000FF));
    Caption = "Contrast";
    return true;
  }
};
}  // namespace

TEST(Previews, DialogSizeAndWriteBack) {
  int32_t w = 0, h = 0;
  PxPreviewsDialogSize(0, 0, 120, w, h);
  EXPECT_EQ(w, 672);
  EXPECT_EQ(h, 543);
  PxPreviewsDialogSize(500, 400, 120, w, h);
  EXPECT_EQ(w, 500);

  TPxBitmap b(8, 6, px8g);
  b.Fill(10.0);
  TObject owner;
  TPixoProc p(&owner);
  p.SetAttachedPxBitmap(&b);
  int finished = 0;
  p.OnFinishWork = [&](TObject*) { ++finished; };
  // Without a dialog of the user interface nothing is shown; the finish event still fires.
  PxPreviewsDialogFactory = nullptr;
  EXPECT_FALSE(p.DoPreviews(1u << peAll, true, 0, 0, -1, -1));
  EXPECT_EQ(finished, 1);
  int32_t seen = 0;
  bool confirm = false;
  PxPreviewsDialogFactory = [&](TPixoProc*) {
    auto d = std::make_unique<TFakePreviews>(&seen);
    d->Confirm = confirm;
    return d;
  };
  EXPECT_FALSE(p.DoPreviews(1u << peAll, true, 0, 0, -1, -1));
  EXPECT_EQ(b.PixelFormat(), px8g);  // cancelled: nothing written, nothing converted
  EXPECT_EQ(seen, 8);
  confirm = true;
  EXPECT_TRUE(p.DoPreviews(1u << peAll, true, 0, 0, -1, -1));
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(b.GetPixels(7, 5), (TRGB{0, 0, 255}));
  EXPECT_EQ(p.UndoCaptions(0), "Contrast");
  EXPECT_TRUE(p.PreviewsParams() & (1u << prppDefaultLockPreview));
  EXPECT_EQ(finished, 3);
  PxPreviewsDialogFactory = nullptr;
}
