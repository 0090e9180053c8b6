/*
 * Runs an adjustment callback on what a picture view shows and, when asked to apply, on the whole
 * current layer. The events handler replaces the view's event handlers with its own, which decide
 * when a preview is due. Those events reach FireUpdateNeeded, which stops while unregistered or
 * locked and otherwise lets the preview object draw. UpdateBuffer must have saved the current
 * layer before a full-update preview can run, because the layer's GUID ties the saved pixels to
 * the layer they came from. The preview count and the lock count keep repaints caused by a preview
 * from starting another one.
 */
#include "QelComps_PxUtils_Previews.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

TObject* AsSender(IPxPreviewView* V) { return static_cast<TObject*>(V); }

// Runs a step on every way out of a scope, the exceptional ones included.
template <typename F>
struct TFinally {
  // Must not throw: it runs in a destructor, which is noexcept by default, so an escaping
  // exception would terminate the program.
  F f;
  ~TFinally() { f(); }
};
template <typename F>
TFinally(F) -> TFinally<F>;

}  // namespace

// ================================================================ the preview

TPxUtils_PxPreview::TPxUtils_PxPreview()
    : fBuffer_25p(std::make_unique<TPxBitmap>()),
      fBuffer_50p(std::make_unique<TPxBitmap>()),
      fBuffer_Orig(std::make_unique<TPxBitmap>()) {}

TPxUtils_PxPreview::~TPxUtils_PxPreview() = default;

void TPxUtils_PxPreview::SetPreviewKind(TPxUtils_PxPreview_Kind Value) {
  if (Value == fPreview_Kind) return;
  // Cancelling has to come before the kind changes, since Abort and RestoreSavedCopy act only
  // while the kind is still pk_FullUpdate.
  if (Value == pk_Flat) CancelPreview();
  fPreview_Kind = Value;
}

void TPxUtils_PxPreview::SetUseFastPreview(bool Value) {
  if (Value == fUseFastPreview) return;
  fUseFastPreview = Value;
  if (fAttachedPxView) fAttachedPxView->Refresh();
}

void TPxUtils_PxPreview::DoPreview() {
  if (fPreview_Kind == pk_Flat) FlatPreview();
  else FullUpdatePreview();
}

// Saves the current layer as the source for full-update previews. Does nothing for the flat kind,
// so the kind must be set before this is called.
void TPxUtils_PxPreview::UpdateBuffer() {
  if (!fAttachedPxView || fPreview_Kind != pk_FullUpdate || fAttachedPxView->LayersCount() <= 0) return;
  // The scaled copies belong to the former pixels; clearing the flags makes SelectBuffer rebuild
  // them when next needed.
  AssignedBuffers = {};
  const int32_t cur = fAttachedPxView->LayersCurrent();
  fBuffer_LayGUID = fAttachedPxView->LayerGUID(cur);
  TPxBitmap* b = fAttachedPxView->LayerBitmap(cur);
  if (b != nullptr) fBuffer_Orig->AssignImage(b);
  else fBuffer_Orig->FreeImage(true);
}

// Resamples the saved copy by factor and returns true only if target ends up with the expected
// size. A side that rounds to 0 is refused: 2 pixels at 0.25 give 0.5, which rounds to 0.
// Exceptions also become false, so the caller can stay with the full-size copy.
bool TPxUtils_PxPreview::MakeScaledBuffer(TPxBitmap* target, double factor) {
  try {
    const int32_t w = static_cast<int32_t>(std::nearbyint(factor * fBuffer_Orig->Width()));
    const int32_t h = static_cast<int32_t>(std::nearbyint(factor * fBuffer_Orig->Height()));
    if (w <= 0 || h <= 0) return false;
    TPixoProc proc;
    proc.AttachToPxBitmap(fBuffer_Orig.get());
    proc.ResampleTo(target, w, h, rfFastLinear, false);
    ++ScaledBuffersBuilt;
    return target->Width() == w && target->Height() == h;
  } catch (...) {
    return false;
  }
}

// Picks the smallest saved copy that still suits the zoom: at 50 and above the original, from 25
// up to 50 the half-size one, below 25 the quarter-size one. Scaled copies are built on first use
// and kept until UpdateBuffer; if building fails, fBuffer stays on the original.
void TPxUtils_PxPreview::SelectBuffer() {
  if (!fAttachedPxView) return;
  fBuffer = fBuffer_Orig.get();
  const double zoom = fAttachedPxView->Zoom();
  if (!fUseFastPreview || zoom >= 50) return;
  if (zoom >= 25) {
    if (!AssignedBuffers.Buf50p) AssignedBuffers.Buf50p = MakeScaledBuffer(fBuffer_50p.get(), 0.5);
    if (AssignedBuffers.Buf50p) fBuffer = fBuffer_50p.get();
  } else {
    if (!AssignedBuffers.Buf25p) AssignedBuffers.Buf25p = MakeScaledBuffer(fBuffer_25p.get(), 0.25);
    if (AssignedBuffers.Buf25p) fBuffer = fBuffer_25p.get();
  }
}

void TPxUtils_PxPreview::Abort() {
  if (fPreview_Kind == pk_FullUpdate) fAborted = true;
}

void TPxUtils_PxPreview::RestoreSavedCopy() {
  if (!fAttachedPxView || fPreview_Kind != pk_FullUpdate || fAttachedPxView->LayersCount() <= 0) return;
  const int32_t cur = fAttachedPxView->LayersCurrent();
  // The saved pixels may only go back into the layer they were taken from; after a change of layer
  // they would overwrite another picture.
  if (fAttachedPxView->LayerGUID(cur) != fBuffer_LayGUID) return;
  TPxBitmap* b = fAttachedPxView->LayerBitmap(cur);
  if (b != nullptr && !fBuffer_Orig->IsEmpty()) b->AssignImage(fBuffer_Orig.get());
}

// Has an effect only while a full-update preview is running, that is, when called from one of its
// callbacks or from an event raised during it.
void TPxUtils_PxPreview::CancelPreview() {
  if (fPreviewCount <= 0) return;
  Abort();
  RestoreSavedCopy();
}

TPxMask* TPxUtils_PxPreview::ViewMask() { return fAttachedPxView ? fAttachedPxView->SelectionMask() : nullptr; }

void TPxUtils_PxPreview::ApplyChanges(TPxBitmap* bitmap, TPxMask* mask, const TRect& rect) {
  if (OnApplyChanges) OnApplyChanges(bitmap, mask, rect, mask != nullptr && !mask->IsEmpty());
}

// Turns a screen point into a pixel of the current layer's bitmap, allowing for a layer shown at
// another size than its bitmap. A point 50 into a layer 200 wide with a bitmap 100 wide gives 50 *
// 100 / 200 = 25. The result may lie outside the bitmap, so callers clamp or test it.
void TPxUtils_PxPreview::ScreenToLayer(int32_t sx, int32_t sy, int32_t& x, int32_t& y) {
  IPxPreviewView& v = *fAttachedPxView;
  const int32_t cur = v.LayersCurrent();
  TPxBitmap* b = v.LayerBitmap(cur);
  const int32_t lw = std::max(1, v.LayerWidth(cur)), lh = std::max(1, v.LayerHeight(cur));
  x = static_cast<int32_t>(std::trunc(static_cast<double>(v.XScr2Bmp(sx) - v.LayerPosX(cur)) * b->Width() / lw));
  y = static_cast<int32_t>(std::trunc(static_cast<double>(v.YScr2Bmp(sy) - v.LayerPosY(cur)) * b->Height() / lh));
}

void TPxUtils_PxPreview::ClientToLayer(int32_t cx, int32_t cy, int32_t& x, int32_t& y) {
  IPxPreviewView& v = *fAttachedPxView;
  // Layer 0 is taken to lie at the picture's origin at its own size, so picture coordinates are
  // already its pixels.
  if (v.LayersCurrent() == 0) {
    x = v.XScr2Bmp(cx + v.OffX());
    y = v.YScr2Bmp(cy + v.OffY());
    return;
  }
  ScreenToLayer(cx + v.OffX(), cy + v.OffY(), x, y);
}

void TPxUtils_PxPreview::FullUpdatePreview() {
  // The count also stops re-entry: the repaint in UnLockUpdate can raise OnDrawCanvas, which leads
  // back here while it is still 1.
  if (!OnApplyChanges || !fAttachedPxView || fPreviewCount > 0) return;
  IPxPreviewView& v = *fAttachedPxView;
  fPreviewCount = 1;
  const int32_t cur = v.LayersCurrent();
  TPxBitmap* B = v.LayersCount() > 0 ? v.LayerBitmap(cur) : nullptr;
  // Without a saved copy of this very layer its pixels could not be put back afterwards, so no
  // preview is made.
  if (B == nullptr || B->IsEmpty() || v.LayerGUID(cur) != fBuffer_LayGUID) {
    fPreviewCount = 0;
    return;
  }
  v.LockUpdate();
  if (OnBeforePreview) OnBeforePreview(this);
  // Starts out empty (Right below Left), so that if a step throws before the visible area is
  // known, the copy back is skipped.
  TRect R{0, 0, -1, -1};
  TFinally after{[&] {
    if (OnAfterPreview) OnAfterPreview(this);
    // The view repaints with the adjusted pixels; then the document gets its own pixels back
    // while the screen keeps the preview.
    v.UnLockUpdate();
    // Reset only after the unlock, so that the repaint it causes still meets the re-entry guard.
    fPreviewCount = 0;
    if (!fAborted) {
      // The callback receives the layer's own bitmap and could change its size or format; the
      // rectangle is copied back only while both bitmaps still match.
      if (R.Right >= R.Left && R.Bottom >= R.Top && fBuffer_Orig->PixelFormat() == B->PixelFormat() &&
          fBuffer_Orig->Width() == B->Width() && fBuffer_Orig->Height() == B->Height())
        fBuffer_Orig->CopyRectTo(B, R.Left, R.Top, R.Left, R.Top, R.Right - R.Left + 1, R.Bottom - R.Top + 1);
      v.UpdateNoPaint();
    } else {
      fAborted = false;
    }
  }};
  SelectBuffer();
  const int32_t W = B->Width(), H = B->Height();
  int32_t x1, y1, x2, y2;
  ScreenToLayer(0, 0, x1, y1);
  // Takes in the offset on both sides of the extent: with OffX 10 and ExtX 100, columns 0 to 119.
  ScreenToLayer(2 * v.OffX() + v.ExtX() - 1, 2 * v.OffY() + v.ExtY() - 1, x2, y2);
  // Inclusive bounds, cut to the bitmap. A layer wholly out of sight gives Right below Left or
  // Bottom below Top, which the copy back treats as nothing to do.
  R = TRect{std::max(0, x1), std::max(0, y1), std::min(W - 1, x2), std::min(H - 1, y2)};
  TPxMask* mask = ViewMask();
  const bool useMask = mask != nullptr && !mask->IsEmpty();
  if (fUseFastPreview) FastApply(B, fBuffer, R, useMask ? mask : nullptr, useMask);
  else ApplyChanges(B, mask, R);
}

// Adjusts a copy of the possibly smaller buffer S and spreads the result over R in B, so the
// callback handles fewer pixels when zoomed out. Only 8-bit grey and 24-bit RGB are handled, with
// B and S in the same format; otherwise B is left as it is.
void TPxUtils_PxPreview::FastApply(TPxBitmap* B, TPxBitmap* S, const TRect& R, TPxMask* M, bool useMask) {
  if (B == nullptr || S == nullptr || B->IsEmpty() || S->IsEmpty()) return;
  const TPxPixelFormat f = B->PixelFormat();
  if ((f != px8g && f != px24RGB) || S->PixelFormat() != f) return;
  const auto start = std::chrono::steady_clock::now();
  const int32_t W = B->Width(), H = B->Height();
  const double fx = static_cast<double>(S->Width()) / W, fy = static_cast<double>(S->Height()) / H;
  const TRect Rs{static_cast<int32_t>(std::nearbyint(R.Left * fx)), static_cast<int32_t>(std::nearbyint(R.Top * fy)),
                 static_cast<int32_t>(std::nearbyint(R.Right * fx)), static_cast<int32_t>(std::nearbyint(R.Bottom * fy))};
  // Works on a copy because S is kept for later previews and must hold unadjusted pixels.
  TPxBitmap T(S);
  // No mask is passed, since it has the layer's size and not T's; the loop below applies it at
  // full resolution.
  OnApplyChanges(&T, nullptr, Rs, false);
  const bool masked = useMask && M != nullptr && !M->IsEmpty();
  // Only 8-bit masks give partial weights; with another depth, a value above 0 takes the adjusted
  // pixel whole.
  const bool blend = masked && M->BitsPerPixel() == 8;
  const int32_t bpp = f == px8g ? 1 : 3;
  const int32_t sw = T.Width(), sh = T.Height();
  for (int32_t y = std::max(0, R.Top); y <= std::min(H - 1, R.Bottom); ++y) {
    uint8_t* d = B->ScanLine(y);
    const uint8_t* s = T.ScanLine(std::min(sh - 1, static_cast<int32_t>(y * fy)));
    for (int32_t x = std::max(0, R.Left); x <= std::min(W - 1, R.Right); ++x) {
      const int32_t m = masked ? M->GetPixel(x, y) : 255;
      if (m <= 0) continue;
      // Takes the nearest sample at or before the point: with fx 0.25, columns 4 to 7 all read
      // column 1. The cap keeps rounding from reading past the row.
      const uint8_t* sp = s + static_cast<ptrdiff_t>(std::min(sw - 1, static_cast<int32_t>(x * fx))) * bpp;
      uint8_t* dp = d + static_cast<ptrdiff_t>(x) * bpp;
      // Blend example: adjusted 200 over 100 with mask 128 gives (200 * 128 + 127 * 100) / 255 =
      // 150.
      for (int32_t k = 0; k < bpp; ++k)
        dp[k] = blend ? static_cast<uint8_t>((sp[k] * m + (255 - m) * dp[k]) / 255) : sp[k];
    }
  }
  if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) std::this_thread::yield();
}

void TPxUtils_PxPreview::FlatPreview() {
  if (!OnApplyChanges || !fAttachedPxView) return;
  IPxPreviewView& v = *fAttachedPxView;
  if (OnBeforePreview) OnBeforePreview(this);
  // Set up before the early return below, so OnAfterPreview follows OnBeforePreview on that way
  // out too.
  TFinally after{[&] {
    if (OnAfterPreview) OnAfterPreview(this);
  }};
  const int32_t w = v.ExtX(), h = v.ExtY();
  if (w <= 0 || h <= 0 || v.LayersCount() <= 0) return;
  TBitmap D;
  D.SetPixelFormat(pf24bit);
  D.SetSize(w, h);
  v.DrawTo(&D);
  TPxMask* M = ViewMask();
  const bool maskEmpty = M == nullptr || M->IsEmpty();
  TPxBitmap F(w, h, px24RGB);
  // Copied row by row, 3 * w bytes each, so the two bitmaps need not share a row stride.
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(std::as_const(D).ScanLine(y));
    std::copy(s, s + static_cast<ptrdiff_t>(w) * 3, F.ScanLine(y));
  }
  // The whole rendering is adjusted in F, while D keeps the unadjusted one. The loop below then
  // takes from F only the points that belong to the visible, selected part of the current layer.
  OnApplyChanges(&F, nullptr, TRect{0, 0, w - 1, h - 1}, false);

  const int32_t cur = v.LayersCurrent();
  TPxBitmap* L = v.LayerBitmap(cur);
  const int32_t W = L ? L->Width() : 0, H = L ? L->Height() : 0;
  const bool hasAlpha = L != nullptr && L->HasAlphaChannel();
  for (int32_t cy = 0; cy < h; ++cy) {
    auto* d = static_cast<uint8_t*>(D.ScanLine(cy));
    const uint8_t* fr = F.ScanLine(cy);
    for (int32_t cx = 0; cx < w; ++cx, d += 3, fr += 3) {
      int32_t x, y;
      ClientToLayer(cx, cy, x, y);
      if (!maskEmpty && M->GetPixel(x, y) == 0) continue;
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      // Picture coordinates of the point, to test the layers above the current one.
      const int32_t px = x + v.LayerPosX(cur), py = y + v.LayerPosY(cur);
      bool covered = false;
      // A layer above hides the point by its rectangle alone; its own transparency is not looked
      // at.
      for (int32_t k = cur + 1; k < v.LayersCount() && !covered; ++k)
        covered = v.LayerPosX(k) <= px && px <= v.LayerPosX(k) + v.LayerWidth(k) && v.LayerPosY(k) <= py &&
                  py <= v.LayerPosY(k) + v.LayerHeight(k);
      if (covered) continue;
      // The layer's alpha weighs the change, so that where it is transparent the layers below keep
      // their look.
      const int32_t f = hasAlpha ? L->GetAlpha(x, y) : 255;
      if (f <= 0) continue;
      for (int32_t k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((fr[k] * f + (255 - f) * d[k]) / 255);
    }
  }
  v.PaintOver(D, v.OffX(), v.OffY());
}

// ================================================================ the events handler

TPxUtils_PxPreviewEventsHandler::TPxUtils_PxPreviewEventsHandler(IPxPreviewView* theIeView)
    : fPreview(std::make_unique<TPxUtils_PxPreview>()), fAttachedPxView(theIeView) {}

// The view must still be alive here: its handlers capture this object and have to be replaced, and
// it is then refreshed.
TPxUtils_PxPreviewEventsHandler::~TPxUtils_PxPreviewEventsHandler() {
  if (Registered) UnregisterPxView();
}

void TPxUtils_PxPreviewEventsHandler::RegisterPxView(IPxPreviewView* thePxView,
                                                     TPxUtils_PxPreviewEvent theOnApplyChanges) {
  // A second view: the first gets its events back before it is forgotten.
  if (Registered && thePxView != fAttachedPxView) UnregisterPxView();
  fAttachedPxView = thePxView;
  fPreview->SetAttachedPxView(thePxView);
  if (!thePxView) return;
  SetPreviewMode(fPreviewMode);
  fPreview->OnApplyChanges = std::move(theOnApplyChanges);
  // Done once per registration. A second take-over would save this object's own handlers as the
  // old ones, and each would then call itself without end.
  if (!Registered) TakeOverEvents();
  Registered = true;
  // The buffer comes first, as a full-update preview is refused until the current layer has been
  // saved.
  FireUpdateBufferNeeded(this);
  FireUpdateNeeded(this);
}

void TPxUtils_PxPreviewEventsHandler::UnregisterPxView() {
  if (!fAttachedPxView) return;
  fPreview->CancelPreview();
  if (Registered) GiveBackEvents();
  // Cleared before the refresh, so that the repaint shows the plain document and starts no new
  // preview.
  Registered = false;
  fAttachedPxView->Refresh();
}

void TPxUtils_PxPreviewEventsHandler::TakeOverEvents() {
  IPxPreviewView& v = *fAttachedPxView;
  fOldMouseDown = v.OnMouseDown;
  fOldMouseUp = v.OnMouseUp;
  fOldMouseMove = v.OnMouseMove;
  fOLDSelectionChange = v.OnSelectionChange;
  fOLDSelectionChanging = v.OnSelectionChanging;
  fOLDViewChange = v.OnViewChange;
  fOLDDrawCanvas = v.OnDrawCanvas;
  fOLDPaint = v.OnPaint;
  fOLDImageChange = v.OnImageChange;
  fOldLayerNotify = v.OnLayerNotify;

  v.OnMouseDown = [this](TObject* S, TPxMouseButton B, uint32_t Sh, int32_t X, int32_t Y) {
    if (fAttachedPxView) {
      flagmousedown = true;
      const TPxMouseInteract mi = fAttachedPxView->MouseInteract();
      // Compared for equality, so a selection tool counts only when it is the sole interaction
      // set; miMoveLayers below is tested as a bit among others.
      const bool selecting = mi == PxMouseInteract(miSelect) || mi == PxMouseInteract(miSelectPolygon) ||
                             mi == PxMouseInteract(miSelectLasso) || mi == PxMouseInteract(miSelectMagicWand) ||
                             mi == PxMouseInteract(miSelectCircle);
      selectionchanging = selecting;
      viewchanging = !selecting;
      if (mi & PxMouseInteract(miMoveLayers)) fPreview->CancelPreview();
    }
    if (fOldMouseDown) fOldMouseDown(S, B, Sh, X, Y);
  };
  v.OnMouseUp = [this](TObject* S, TPxMouseButton B, uint32_t Sh, int32_t X, int32_t Y) {
    flagmousedown = false;
    if (panning) {
      // Cleared before the update, because OnDrawCanvas ignores draws while panning and the
      // preview held back during the drag is made now.
      panning = false;
      FireUpdateNeeded(S);
    }
    if (fOldMouseUp) fOldMouseUp(S, B, Sh, X, Y);
  };
  v.OnMouseMove = [this](TObject* S, uint32_t Sh, int32_t X, int32_t Y) {
    if (flagmousedown && viewchanging) panning = true;
    if (fOldMouseMove) fOldMouseMove(S, Sh, X, Y);
  };
  v.OnSelectionChanging = [this](TObject* S) {
    selectionchanging = true;
    if (fOLDSelectionChanging) fOLDSelectionChanging(S);
  };
  v.OnSelectionChange = [this](TObject* S) {
    selectionchanging = false;
    if (fOLDSelectionChange) fOLDSelectionChange(S);
  };
  v.OnLayerNotify = [this](TObject* S, int32_t Layer, TPxLayerEvent E) {
    if (E == pxlSelected) {
      // Lets the next draw through even with the mouse button down, since the saved copy now has
      // to follow the newly selected layer.
      layerchanging = true;
      FireUpdateBufferNeeded(this);
    }
    if (fOldLayerNotify) fOldLayerNotify(S, Layer, E);
  };
  v.OnViewChange = [this](TObject* S, int32_t Change) {
    viewchanged = true;
    // During a drag the change is only noted, and the view's former handler is not called for it.
    if (flagmousedown) return;
    viewchanging = false;
    if (fOLDViewChange) fOLDViewChange(S, Change);
  };
  v.OnDrawCanvas = [this](TObject* S, TCanvas* C, const TRect& R) {
    // No preview is made while the view is dragged or a selection is being drawn; the former draw
    // handler is skipped as well.
    if (panning || (viewchanging && flagmousedown && !layerchanging) || selectionchanging) return;
    viewchanged = false;
    layerchanging = false;
    FireUpdateNeeded(S);
    if (fOLDDrawCanvas) fOLDDrawCanvas(S, C, R);
  };
  v.OnPaint = [this](TObject* S) {
    if (fOLDPaint) fOLDPaint(S);
  };
  v.OnImageChange = [this](TObject* S) {
    // The number of layers may have changed, which can switch the kind in pm_Auto, and
    // UpdateBuffer saves nothing unless the kind is already pk_FullUpdate.
    SetPreviewMode(fPreviewMode);
    FireUpdateBufferNeeded(S);
    if (fOLDImageChange) fOLDImageChange(S);
  };
}

// Valid only after TakeOverEvents; otherwise empty handlers would replace the view's own. Handlers
// set on the view in between are overwritten.
void TPxUtils_PxPreviewEventsHandler::GiveBackEvents() {
  IPxPreviewView& v = *fAttachedPxView;
  v.OnMouseDown = fOldMouseDown;
  v.OnMouseUp = fOldMouseUp;
  v.OnMouseMove = fOldMouseMove;
  v.OnSelectionChange = fOLDSelectionChange;
  v.OnSelectionChanging = fOLDSelectionChanging;
  v.OnViewChange = fOLDViewChange;
  v.OnDrawCanvas = fOLDDrawCanvas;
  v.OnPaint = fOLDPaint;
  v.OnImageChange = fOLDImageChange;
  v.OnLayerNotify = fOldLayerNotify;
}

// Locks nest: each call needs its own UnlockPreview, and previews resume when the count is back at
// 0.
void TPxUtils_PxPreviewEventsHandler::LockPreview() {
  ++fLockCount;
  fPreview->CancelPreview();
}

void TPxUtils_PxPreviewEventsHandler::UnlockPreview() {
  if (fLockCount > 0) --fLockCount;
  FireUpdateNeeded(this);
  // A flat preview is painted over the view, so a fresh rendering is requested once the last lock
  // is gone.
  if (fPreview->PreviewKind() == pk_Flat && fAttachedPxView && Registered && fLockCount == 0) fAttachedPxView->Refresh();
}

void TPxUtils_PxPreviewEventsHandler::TogglePreview(bool bPreviewIsOn) {
  fPreviewEnabled = bPreviewIsOn;
  FireUpdateNeeded(this);
}

void TPxUtils_PxPreviewEventsHandler::RefreshPReview() { FireUpdateNeeded(this); }

// Does not return early for an unchanged mode, because callers use it to work out the kind anew.
// In pm_Auto one layer gives pk_Flat, two or more pk_FullUpdate.
void TPxUtils_PxPreviewEventsHandler::SetPreviewMode(TPxUtils_PxPreview_Mode Value) {
  fPreviewMode = Value;
  if (fAttachedPxView) {
    TPxUtils_PxPreview_Kind kind = pk_Flat;
    if (Value == pm_FullUpdate) kind = pk_FullUpdate;
    else if (Value == pm_Auto) kind = fAttachedPxView->LayersCount() < 2 ? pk_Flat : pk_FullUpdate;
    fPreview->SetPreviewKind(kind);
  }
  FireUpdateNeeded(this);
}

void TPxUtils_PxPreviewEventsHandler::SetUseFastPreview(bool Value) {
  const bool changed = Value != fPreview->UseFastPreview();
  fPreview->SetUseFastPreview(Value);
  // The preview object knows the view only after RegisterPxView, while this class has it from the
  // constructor, so this refresh also serves a view not yet registered.
  if (changed && fAttachedPxView) fAttachedPxView->Refresh();
}

void TPxUtils_PxPreviewEventsHandler::FireUpdateNeeded(TObject* Sender) {
  if (!Registered || fLockCount > 0) return;
  // Copied at each update, so callbacks assigned to this object later take effect with the next
  // preview.
  fPreview->OnBeforePreview = OnBeforePreview;
  fPreview->OnAfterPreview = OnAfterPreview;
  // With previews off, the view is invalidated to remove the old one, but not when the view itself
  // is the sender: that call comes from its drawing, and would ask for another draw each time.
  if (fPreviewEnabled) fPreview->DoPreview();
  else if (Sender != AsSender(fAttachedPxView)) fAttachedPxView->Invalidate();
  if (OnUpdateNeeded) OnUpdateNeeded(Sender);
}

void TPxUtils_PxPreviewEventsHandler::FireUpdateBufferNeeded(TObject* Sender) {
  if (!Registered) return;
  fPreview->UpdateBuffer();
  SetPreviewMode(fPreviewMode);
  if (OnUpdateBufferNeeded) OnUpdateBufferNeeded(Sender);
}

// Makes the adjustment permanent by running the callback on the layer's whole bitmap. The lock
// keeps previews out meanwhile and is released on each way out, exceptions included.
void TPxUtils_PxPreviewEventsHandler::ApplyPreview() {
  if (!fAttachedPxView || !fPreview->OnApplyChanges) return;
  IPxPreviewView& v = *fAttachedPxView;
  LockPreview();
  TFinally unlock{[&] { UnlockPreview(); }};
  if (v.LayersCount() <= 0) return;
  TPxBitmap* B = v.LayerBitmap(v.LayersCurrent());
  if (B == nullptr) return;
  TPxMask* mask = v.SelectionMask();
  fPreview->OnApplyChanges(B, mask, TRect{0, 0, B->Width() - 1, B->Height() - 1}, mask != nullptr && !mask->IsEmpty());
  // Still locked here, so this only saves the changed pixels; the preview follows at the unlock
  // and starts from them.
  FireUpdateBufferNeeded(this);
}

// Applies a given adjustment once to the current layer of a view, which need not be the attached
// one. Locking and saving the buffer anew are needed only for the attached view, since no preview
// here depends on another.
void TPxUtils_PxPreviewEventsHandler::ApplyChanges_Once(IPxPreviewView* theIeView,
                                                        const TPxUtils_PxPreviewEvent& theApplyChangesObjProc) {
  if (!theIeView || !theApplyChangesObjProc) return;
  const bool attached = theIeView == fAttachedPxView;
  if (attached) LockPreview();
  TFinally unlock{[&] {
    if (attached) UnlockPreview();
  }};
  if (theIeView->LayersCount() <= 0) return;
  TPxBitmap* B = theIeView->LayerBitmap(theIeView->LayersCurrent());
  if (B == nullptr) return;
  TPxMask* mask = theIeView->SelectionMask();
  theApplyChangesObjProc(B, mask, TRect{0, 0, B->Width() - 1, B->Height() - 1}, mask != nullptr && !mask->IsEmpty());
  theIeView->Repaint();
  if (attached) FireUpdateBufferNeeded(this);
}
