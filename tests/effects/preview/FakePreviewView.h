// A picture view for the preview tests: layers of 24-bit pictures shown at a zoom, with counters
// of what the preview asked of it and a record of what the screen showed at each repaint.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "effects/preview/PxPreviewView.h"

// Stands in for the screen: layers live in memory, and a repaint copies the current layer's pixels
// to Shown instead of drawing them. Tests change the public fields directly to zoom, scroll or
// select, then call ImageChanged or PaintFromView to raise the events a preview listens to. Locks
// nest, and the last unlock repaints. A flat preview arrives through PaintOver and stays in
// Overlay until the next repaint, so Shown and Overlay together tell what the user would see.
class TFakePreviewView : public IPxPreviewView {
public:
  struct TLayer {
    int32_t PosX = 0, PosY = 0;
    // Each layer owns its bitmap on the heap, so the pointer AddLayer returns stays valid when
    // Layers grows and moves its elements.
    std::unique_ptr<TPxBitmap> Bitmap;
    QUuid Id = QUuid::createUuid();
  };
  std::vector<TLayer> Layers;
  int32_t Current = 0;
  double ZoomPercent = 100;
  int32_t ControlW = 64, ControlH = 48;
  int32_t ViewX = 0, ViewY = 0;  // scroll position in control pixels
  TPxMouseInteract Interact = PxMouseInteract(miScroll);
  // One mask serves the whole view and takes the size of the layer added last. A test that goes
  // back to a layer of another size must allocate it again.
  TPxMask Mask;
  int32_t Locks = 0, Repaints = 0, Invalidates = 0, Refreshes = 0, NoPaints = 0;
  std::vector<uint8_t> Shown;          // the current layer's pixels at the last repaint
  std::unique_ptr<TBitmap> Overlay;    // the last flat preview painted over the view

  TPxBitmap* AddLayer(int32_t w, int32_t h, uint8_t value, int32_t x = 0, int32_t y = 0) {
    TLayer l;
    l.PosX = x;
    l.PosY = y;
    l.Bitmap = std::make_unique<TPxBitmap>(w, h, px24RGB);
    for (int32_t r = 0; r < h; ++r) std::fill_n(l.Bitmap->ScanLine(r), w * 3, value);
    Layers.push_back(std::move(l));
    Current = static_cast<int32_t>(Layers.size()) - 1;
    Mask.AllocateBits(w, h, 8);
    return Layers.back().Bitmap.get();
  }
  // Returns a copy, so it can be kept as a snapshot. Only Width * 3 bytes of each row are taken,
  // which leaves out any row padding.
  std::vector<uint8_t> Pixels(int32_t layer) {
    TPxBitmap& b = *Layers[static_cast<size_t>(layer)].Bitmap;
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b.Height(); ++y) v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
    return v;
  }
  // The view repaints itself: the preview hears of it through the draw-canvas event.
  void PaintFromView() {
    // The repaint comes first because it clears Overlay; a preview painted from the event would
    // otherwise be lost at once.
    Repaint();
    if (OnDrawCanvas) OnDrawCanvas(this, nullptr, TRect{0, 0, ControlW, ControlH});
  }

  // ---- IPxPictureView ----
  TPxBitmap* ViewPxBitmap() override { return Layers.empty() ? nullptr : LayerBitmap(Current); }
  TBitmap* ViewBitmap() override { return nullptr; }
  // The handler is not kept; the result is just a non-null token. Changes are reported through
  // OnImageChange alone.
  void* RegisterBitmapChange(TBitmapChangeHandler) override { return this; }
  void UnregisterBitmapChange(void*) override {}
  int32_t ViewDpiX() override { return 96; }
  int32_t ViewDpiY() override { return 96; }
  int32_t XBmp2Scr(int32_t x) override { return static_cast<int32_t>(x * ZoomPercent / 100) - ViewX; }
  int32_t YBmp2Scr(int32_t y) override { return static_cast<int32_t>(y * ZoomPercent / 100) - ViewY; }
  double Zoom() override { return ZoomPercent; }
  void UpdateRect(const TRect&) override {}
  void FreeNotification(TPixoProc*) override {}
  void RemoveFreeNotification(TPixoProc*) override {}
  void ImageChanged() override {
    if (OnImageChange) OnImageChange(this);
  }

  // ---- IPxPreviewView ----
  int32_t LayersCount() override { return static_cast<int32_t>(Layers.size()); }
  int32_t LayersCurrent() override { return Current; }
  int32_t LayerPosX(int32_t l) override { return Layers[static_cast<size_t>(l)].PosX; }
  int32_t LayerPosY(int32_t l) override { return Layers[static_cast<size_t>(l)].PosY; }
  int32_t LayerWidth(int32_t l) override { return Layers[static_cast<size_t>(l)].Bitmap->Width(); }
  int32_t LayerHeight(int32_t l) override { return Layers[static_cast<size_t>(l)].Bitmap->Height(); }
  TPxBitmap* LayerBitmap(int32_t l) override { return Layers[static_cast<size_t>(l)].Bitmap.get(); }
  QUuid LayerGUID(int32_t l) override { return Layers[static_cast<size_t>(l)].Id; }
  int32_t OffX() override { return 0; }
  int32_t OffY() override { return 0; }
  int32_t ExtX() override {
    // The first layer sets the picture's size. With 80 pixels at 30 percent and no scrolling this
    // is min(64, 24) = 24; rounding up keeps a last pixel that is only partly covered.
    return std::min(ControlW, static_cast<int32_t>(std::ceil(Layers[0].Bitmap->Width() * ZoomPercent / 100)) - ViewX);
  }
  int32_t ExtY() override {
    return std::min(ControlH, static_cast<int32_t>(std::ceil(Layers[0].Bitmap->Height() * ZoomPercent / 100)) - ViewY);
  }
  // Truncation means this does not exactly undo XBmp2Scr: at 30 percent, screen x 1 gives bitmap x
  // 3, but bitmap x 3 gives screen x 0.
  int32_t XScr2Bmp(int32_t x) override { return static_cast<int32_t>((x - OffX() + ViewX) * 100 / ZoomPercent); }
  int32_t YScr2Bmp(int32_t y) override { return static_cast<int32_t>((y - OffY() + ViewY) * 100 / ZoomPercent); }
  void LockUpdate() override { ++Locks; }
  void UnLockUpdate() override {
    if (--Locks == 0) Repaint();
  }
  void UpdateNoPaint() override { ++NoPaints; }
  void Refresh() override { ++Refreshes; }
  void Invalidate() override { ++Invalidates; }
  void Repaint() override {
    ++Repaints;
    Overlay.reset();
    // Pixels are recorded at this moment, so later changes to the layer do not show until another
    // repaint. There must be a current layer.
    Shown = Pixels(Current);
  }
  void DrawTo(TBitmap* Target) override {
    for (int32_t y = 0; y < Target->Height(); ++y) {
      auto* d = static_cast<uint8_t*>(Target->ScanLine(y));
      for (int32_t x = 0; x < Target->Width(); ++x, d += 3) {
        const int32_t px = XScr2Bmp(x), py = YScr2Bmp(y);
        d[0] = d[1] = d[2] = 0;
        // Layers are opaque and drawn bottom to top without an early exit, so the last one
        // covering the point wins. Where none does, the pixel stays black.
        for (auto& l : Layers) {
          const int32_t lx = px - l.PosX, ly = py - l.PosY;
          if (lx < 0 || ly < 0 || lx >= l.Bitmap->Width() || ly >= l.Bitmap->Height()) continue;
          std::copy_n(l.Bitmap->ScanLine(ly) + lx * 3, 3, d);
        }
      }
    }
  }
  void PaintOver(const TBitmap& Image, int32_t, int32_t) override {
    Overlay = std::make_unique<TBitmap>();
    Overlay->Assign(Image);
  }
  TPxMask* SelectionMask() override { return &Mask; }
  TPxMouseInteract MouseInteract() override { return Interact; }
};
