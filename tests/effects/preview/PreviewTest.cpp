/*
 * Drives the preview handler against the fake view with an adjustment simple enough to predict: a
 * byte of 100 becomes 110. Registering a view starts previewing it, and the tests then raise view
 * events or call the handler and compare the document's pixels, what the screen showed and how
 * often the adjustment ran. The view and the adjustment are declared before the handler, so they
 * are destroyed after it and the pointers it was given stay valid throughout.
 */
#include <gtest/gtest.h>

#include "FakePreviewView.h"
#include "effects/preview/QelComps_PxUtils_Previews.h"

namespace {

// The adjustment of these tests: adds 10 to every byte inside the rectangle (through the mask).
struct TAdd10 {
  int32_t Calls = 0;
  // Runs in the middle of an adjustment, which lets a test ask for a preview while one is under
  // way.
  std::function<void()> During;
  // The returned function holds a pointer to this object, so the object must outlive its use.
  TPxUtils_PxPreviewEvent Event() {
    return [this](TPxBitmap* b, TPxMask* m, const TRect& r, bool useMask) {
      ++Calls;
      if (During) During();
      // Right and bottom count as inside here, and the clamping keeps a rectangle that reaches
      // past the bitmap from touching memory outside it.
      for (int32_t y = std::max(0, r.Top); y <= std::min(b->Height() - 1, r.Bottom); ++y)
        for (int32_t x = std::max(0, r.Left); x <= std::min(b->Width() - 1, r.Right); ++x) {
          // Any non-zero mask value gets the full 10; weighting partly selected pixels is left to
          // the preview.
          if (useMask && m->GetPixel(x, y) == 0) continue;
          for (int k = 0; k < 3; ++k) b->ScanLine(y)[x * 3 + k] = static_cast<uint8_t>(b->ScanLine(y)[x * 3 + k] + 10);
        }
    };
  }
};

}  // namespace

TEST(PxPreview, AutoModeIsFlatForOneLayerAndFullUpdateForTwo) {
  TFakePreviewView v;
  v.AddLayer(40, 30, 100);
  TAdd10 adj;
  TPxUtils_PxPreviewEventsHandler h(nullptr);
  h.RegisterPxView(&v, adj.Event());
  EXPECT_EQ(h.Preview()->PreviewKind(), pk_Flat);
  ASSERT_TRUE(v.Overlay);
  EXPECT_EQ(v.Overlay->PixelColor(3, 3), RGB(110, 110, 110));
  EXPECT_EQ(v.Pixels(0), std::vector<uint8_t>(40 * 30 * 3, 100));  // the document is untouched

  v.AddLayer(10, 10, 50, 5, 5);
  // Adding a layer raises no event, so the handler learns of the second one only here and chooses
  // the kind again.
  v.ImageChanged();
  EXPECT_EQ(h.Preview()->PreviewKind(), pk_FullUpdate);
  h.SetPreviewMode(pm_Flat);
  EXPECT_EQ(h.Preview()->PreviewKind(), pk_Flat);
  h.UnregisterPxView();
  EXPECT_FALSE(v.OnDrawCanvas);
}

TEST(PxPreview, FullUpdateShowsTheAdjustmentAndPutsTheDocumentBack) {
  TFakePreviewView v;
  v.AddLayer(40, 30, 100);
  v.AddLayer(40, 30, 60);
  TAdd10 adj;
  TPxUtils_PxPreviewEventsHandler h(nullptr);
  h.RegisterPxView(&v, adj.Event());
  ASSERT_EQ(h.Preview()->PreviewKind(), pk_FullUpdate);
  const auto before = v.Pixels(1);
  // Registering may already have counted some, so only the increase is compared.
  const int32_t noPaints = v.NoPaints;
  h.RefreshPReview();
  EXPECT_EQ(v.Shown, std::vector<uint8_t>(40 * 30 * 3, 70));  // the screen shows the preview
  EXPECT_EQ(v.Pixels(1), before);                              // the document holds its own pixels
  EXPECT_GT(v.NoPaints, noPaints);
  EXPECT_EQ(v.Locks, 0);

  // A preview asked for while one runs does nothing.
  adj.Calls = 0;
  // Without a guard against re-entry this would recurse without end.
  adj.During = [&] { h.RefreshPReview(); };
  h.RefreshPReview();
  EXPECT_EQ(adj.Calls, 1);
  adj.During = nullptr;

  // Locks nest: no preview until the last unlock.
  adj.Calls = 0;
  h.LockPreview();
  h.LockPreview();
  h.UnlockPreview();
  h.RefreshPReview();
  EXPECT_EQ(adj.Calls, 0);
  // The last unlock runs the preview itself; no further refresh is needed.
  h.UnlockPreview();
  EXPECT_EQ(adj.Calls, 1);
}

TEST(PxPreview, ScaledBuffersByZoomBuiltOnceUntilTheSavedCopyChanges) {
  TFakePreviewView v;
  v.AddLayer(80, 60, 100);
  v.AddLayer(80, 60, 20);
  TAdd10 adj;
  TPxUtils_PxPreviewEventsHandler h(nullptr);
  h.RegisterPxView(&v, adj.Event());
  TPxUtils_PxPreview& p = *h.Preview();
  struct Case { double zoom; const TPxBitmap* expect; int32_t w; };
  // The buffers are compared by address, so each must remain the same object while the zoom
  // changes. At 30 percent the half-size copy is enough, at 10 percent the quarter-size one.
  for (const Case& c : std::vector<Case>{{100, p.Buffer_Orig(), 80}, {30, p.Buffer_50p(), 40}, {10, p.Buffer_25p(), 20}}) {
    v.ZoomPercent = c.zoom;
    h.RefreshPReview();
    EXPECT_EQ(p.Buffer(), c.expect) << c.zoom;
    EXPECT_EQ(p.Buffer()->Width(), c.w) << c.zoom;
    // The visible part of the layer shows the adjusted pixels however small the buffer.
    EXPECT_EQ(v.Shown[0], 30) << c.zoom;
    EXPECT_EQ(v.Pixels(1)[0], 20) << c.zoom;
  }
  const int32_t built = p.ScaledBuffersBuilt;
  v.ZoomPercent = 30;
  h.RefreshPReview();
  h.RefreshPReview();
  EXPECT_EQ(p.ScaledBuffersBuilt, built);
  v.ImageChanged();  // a new saved copy: the half-size copy is built again at the next preview
  // One more, not two: at 30 percent the quarter-size copy is not needed.
  EXPECT_EQ(p.ScaledBuffersBuilt, built + 1);
}

TEST(PxPreview, PartlySelectedPixelEndsHalfway) {
  TFakePreviewView v;
  v.AddLayer(8, 4, 100);
  v.AddLayer(8, 4, 100);
  v.Mask.SetPixel(1, 1, 128);
  v.Mask.SetPixel(2, 1, 255);
  TPxUtils_PxPreviewEventsHandler h(nullptr);
  // This adjustment ignores the mask and paints everything 200, so the blending checked below must
  // come from the preview.
  h.RegisterPxView(&v, [](TPxBitmap* b, TPxMask*, const TRect&, bool) {
    for (int32_t y = 0; y < b->Height(); ++y) std::fill_n(b->ScanLine(y), b->Width() * 3, 200);
  });
  h.RefreshPReview();
  auto at = [&](int x, int y) { return v.Shown[static_cast<size_t>((y * 8 + x) * 3)]; };
  // (25600 + 12700) / 255 = 150 in whole numbers, about halfway between 100 and 200.
  EXPECT_EQ(at(1, 1), (200 * 128 + 127 * 100) / 255);
  EXPECT_EQ(at(2, 1), 200);
  EXPECT_EQ(at(0, 0), 100);
}

TEST(PxPreview, PanningWaitsForTheMouseAndTheDisabledPreviewLeavesTheViewAlone) {
  TFakePreviewView v;
  v.AddLayer(40, 30, 100);
  v.AddLayer(40, 30, 100);
  TAdd10 adj;
  int chained = 0;
  // Set before registering, so the handler has to keep this event and pass repaints on to it.
  v.OnDrawCanvas = [&](TObject*, TCanvas*, const TRect&) { ++chained; };
  TPxUtils_PxPreviewEventsHandler h(nullptr);
  h.RegisterPxView(&v, adj.Event());
  adj.Calls = 0;
  v.OnMouseDown(&v, pmbLeft, 0, 5, 5);
  v.OnMouseMove(&v, 0, 9, 9);
  v.ViewX = 4;
  v.PaintFromView();
  EXPECT_EQ(adj.Calls, 0);
  EXPECT_EQ(chained, 0);
  v.OnMouseUp(&v, pmbLeft, 0, 9, 9);
  EXPECT_EQ(adj.Calls, 1);
  v.PaintFromView();
  EXPECT_EQ(adj.Calls, 2);
  EXPECT_EQ(chained, 1);

  h.TogglePreview(false);
  // Read after switching off, since that may invalidate the view as well.
  const int32_t inval = v.Invalidates;
  v.PaintFromView();
  // Invalidating in answer to a repaint would cause the next repaint, and so on forever.
  EXPECT_EQ(v.Invalidates, inval);  // its own repaint is not invalidated again
  h.RefreshPReview();
  EXPECT_EQ(v.Invalidates, inval + 1);
  EXPECT_EQ(adj.Calls, 2);
}

TEST(PxPreview, ApplyingMakesTheAdjustedPictureTheNewStart) {
  TFakePreviewView v;
  v.AddLayer(20, 10, 100);
  v.AddLayer(20, 10, 100);
  TAdd10 adj;
  TPxUtils_PxPreviewEventsHandler h(nullptr);
  h.RegisterPxView(&v, adj.Event());
  h.ApplyPreview();
  EXPECT_EQ(v.Pixels(1), std::vector<uint8_t>(20 * 10 * 3, 110));
  // 100 + 10 is now in the document, and the preview adds another 10 on top.
  EXPECT_EQ(v.Shown, std::vector<uint8_t>(20 * 10 * 3, 120));  // the next preview starts from it
  EXPECT_EQ(h.LockCount(), 0);

  // Once on another view, without registering it.
  TFakePreviewView other;
  other.AddLayer(4, 4, 7);
  h.ApplyChanges_Once(&other, adj.Event());
  EXPECT_EQ(other.Pixels(0), std::vector<uint8_t>(4 * 4 * 3, 17));
  EXPECT_FALSE(other.OnDrawCanvas);
}

TEST(PxPreview, FlatPreviewKeepsLayersAboveAndUnselectedPixels) {
  TFakePreviewView v;
  v.AddLayer(20, 10, 100);
  v.AddLayer(5, 5, 30, 10, 0);  // above the background, covering x 10..15, y 0..5
  v.Current = 0;
  // Adding the second layer shrank the mask to 5 x 5, so it is made again at the background's
  // size.
  v.Mask.AllocateBits(20, 10, 8);
  v.Mask.SetRectangle(0, 0, 14, 9, 255);
  TAdd10 adj;
  TPxUtils_PxPreviewEventsHandler h(nullptr);
  // With two layers the automatic mode would choose the full update, which paints no overlay.
  h.SetPreviewMode(pm_Flat);
  h.RegisterPxView(&v, adj.Event());
  ASSERT_TRUE(v.Overlay);
  EXPECT_EQ(GetRValue(v.Overlay->PixelColor(2, 2)), 110);   // selected background
  // 30 rather than 40: the adjustment reaches the current layer only, not the one covering it.
  EXPECT_EQ(GetRValue(v.Overlay->PixelColor(12, 2)), 30);   // under the layer above
  EXPECT_EQ(GetRValue(v.Overlay->PixelColor(12, 8)), 110);  // below it, selected
  EXPECT_EQ(GetRValue(v.Overlay->PixelColor(17, 8)), 100);  // not selected
}
