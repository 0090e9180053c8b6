// A picture view of our own: layers of pictures shown at a zoom with scrolling, a selection mask,
// and what the live preview asks of a view (IPxPreviewView). The shown picture is kept as an
// image that only Repaint (or an invalidated paint) rebuilds from the layers, so a preview that
// puts the document's pixels back without repainting stays on screen.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

#include "effects/preview/PxPreviewView.h"

class TPxPictureView : public QWidget, public IPxPreviewView {
public:
  explicit TPxPictureView(QWidget* Parent = nullptr);
  ~TPxPictureView() override;

  // ---- building the picture ----
  // The view owns its layers; layer 0 is the background and gives the picture's size.
  TPxBitmap* AddLayer(std::unique_ptr<TPxBitmap> Bitmap, int32_t PosX = 0, int32_t PosY = 0);
  // No picture: the view shows its blank background.
  void ClearLayers();
  void SetCurrentLayer(int32_t Layer);  // fires OnLayerNotify(pxlSelected)
  void SetZoom(double Percent);          // fires OnViewChange
  void SetViewXY(int32_t X, int32_t Y);  // scroll position in control pixels; fires OnViewChange
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  void SetMouseInteract(TPxMouseInteract Value) { fMouseInteract = Value; }
  // What the screen shows now (the last rendering, with a flat preview over it).
  QImage ScreenImage() const;

  // ---- IPxPictureView ----
  TPxBitmap* ViewPxBitmap() override;
  TBitmap* ViewBitmap() override { return nullptr; }
  void* RegisterBitmapChange(TBitmapChangeHandler Handler) override;
  void UnregisterBitmapChange(void* Handle) override;
  int32_t ViewDpiX() override { return 96; }
  int32_t ViewDpiY() override { return 96; }
  int32_t XBmp2Scr(int32_t x) override;
  int32_t YBmp2Scr(int32_t y) override;
  double Zoom() override { return fZoom; }
  void UpdateRect(const TRect&) override { update(); }
  void FreeNotification(TPixoProc* Proc) override;
  void RemoveFreeNotification(TPixoProc* Proc) override;
  void ImageChanged() override;

  // ---- IPxPreviewView ----
  int32_t LayersCount() override { return static_cast<int32_t>(fLayers.size()); }
  int32_t LayersCurrent() override { return fCurrent; }
  int32_t LayerPosX(int32_t Layer) override { return fLayers.at(static_cast<size_t>(Layer)).PosX; }
  int32_t LayerPosY(int32_t Layer) override { return fLayers.at(static_cast<size_t>(Layer)).PosY; }
  int32_t LayerWidth(int32_t Layer) override { return fLayers.at(static_cast<size_t>(Layer)).Bitmap->Width(); }
  int32_t LayerHeight(int32_t Layer) override { return fLayers.at(static_cast<size_t>(Layer)).Bitmap->Height(); }
  TPxBitmap* LayerBitmap(int32_t Layer) override { return fLayers.at(static_cast<size_t>(Layer)).Bitmap.get(); }
  QUuid LayerGUID(int32_t Layer) override { return fLayers.at(static_cast<size_t>(Layer)).Id; }
  int32_t OffX() override { return 0; }
  int32_t OffY() override { return 0; }
  int32_t ExtX() override;
  int32_t ExtY() override;
  int32_t XScr2Bmp(int32_t x) override;
  int32_t YScr2Bmp(int32_t y) override;
  void LockUpdate() override { ++fLockCount; }
  void UnLockUpdate() override;
  void UpdateNoPaint() override {}
  void Refresh() override { Repaint(); }
  void Invalidate() override;
  void Repaint() override;
  void DrawTo(TBitmap* Target) override;
  void PaintOver(const TBitmap& Image, int32_t X, int32_t Y) override;
  TPxMask* SelectionMask() override;
  TPxMouseInteract MouseInteract() override { return fMouseInteract; }

protected:
  void paintEvent(QPaintEvent* E) override;
  void resizeEvent(QResizeEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;

private:
  struct TLayer {
    int32_t PosX = 0, PosY = 0;
    std::unique_ptr<TPxBitmap> Bitmap;
    QUuid Id = QUuid::createUuid();
  };
  // The visible part of all layers, ExtX x ExtY, as B, G, R rows.
  void Compose(uint8_t* Bits, int32_t Stride, int32_t W, int32_t H);
  void Render();

  std::vector<TLayer> fLayers;
  int32_t fCurrent = 0;
  double fZoom = 100;
  int32_t fViewX = 0, fViewY = 0;
  int32_t fLockCount = 0;
  bool fDirty = true;
  TPxMouseInteract fMouseInteract = PxMouseInteract(miScroll);
  QImage fScreen;
  QImage fOverlay;
  QPoint fOverlayAt;
  TPxMask fMask;
  bool fDragging = false;
  QPoint fDragFrom;
  std::vector<std::pair<void*, TBitmapChangeHandler>> fBitmapHandlers;
  std::vector<TPixoProc*> fFreeNotify;
  int32_t fNextHandle = 1;
};
