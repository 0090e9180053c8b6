/*
 * Shows stacked picture layers in a Qt widget and turns mouse drags into scrolling. Zoom and
 * scroll offset feed the coordinate conversions, and Compose asks these for every screen pixel
 * which bitmap pixel lies under it. Render stores the result in fScreen, and paintEvent copies
 * that to the widget with the overlay from PaintOver on top. Changes either render at once through
 * Repaint, which a lock holds back, or set fDirty and leave the work to the next paint.
 */
#include "PxPictureView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

TPxMouseButton ButtonOf(Qt::MouseButton B) {
  switch (B) {
    case Qt::RightButton: return pmbRight;
    case Qt::MiddleButton: return pmbMiddle;
    default: return pmbLeft;
  }
}

}  // namespace

TPxPictureView::TPxPictureView(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

TPxPictureView::~TPxPictureView() {
  // Handlers get true here because the view is going away; ImageChanged passes them false.
  for (auto& h : fBitmapHandlers)
    if (h.second) h.second(true);
  // Walks a copy, since a RemoveFreeNotification call made from ViewFreed would erase from the
  // list during the loop.
  for (TPixoProc* p : std::vector<TPixoProc*>(fFreeNotify)) p->ViewFreed(this);
}

// The new layer becomes the current one without an OnLayerNotify call. The returned pointer
// survives later additions, because the vector moves only the owning pointers, and it ends with
// ClearLayers or the view.
TPxBitmap* TPxPictureView::AddLayer(std::unique_ptr<TPxBitmap> Bitmap, int32_t PosX, int32_t PosY) {
  TLayer l;
  l.PosX = PosX;
  l.PosY = PosY;
  l.Bitmap = std::move(Bitmap);
  fLayers.push_back(std::move(l));
  fCurrent = static_cast<int32_t>(fLayers.size()) - 1;
  fDirty = true;
  update();
  return fLayers.back().Bitmap.get();
}

void TPxPictureView::SetCurrentLayer(int32_t Layer) {
  if (Layer < 0 || Layer >= LayersCount()) return;
  fCurrent = Layer;
  if (OnLayerNotify) OnLayerNotify(this, Layer, pxlSelected);
}

void TPxPictureView::SetZoom(double Percent) {
  // The lower limit also keeps the divisor in XScr2Bmp and YScr2Bmp above zero.
  fZoom = std::clamp(Percent, 1.0, 6400.0);
  if (OnViewChange) OnViewChange(this, 0);
  Repaint();
}

void TPxPictureView::SetViewXY(int32_t X, int32_t Y) {
  fViewX = std::max(0, X);
  fViewY = std::max(0, Y);
  if (OnViewChange) OnViewChange(this, 0);
  Repaint();
}

QImage TPxPictureView::ScreenImage() const {
  QImage img = fScreen.copy();
  if (!fOverlay.isNull() && !img.isNull()) {
    QPainter p(&img);
    p.drawImage(fOverlayAt, fOverlay);
  }
  return img;
}

void TPxPictureView::ClearLayers() {
  fLayers.clear();
  fCurrent = 0;
  fDirty = true;
  update();
}

// Tests for no layers first, because LayerBitmap uses at(), which throws on a bad index.
TPxBitmap* TPxPictureView::ViewPxBitmap() { return fLayers.empty() ? nullptr : LayerBitmap(fCurrent); }

void* TPxPictureView::RegisterBitmapChange(TBitmapChangeHandler Handler) {
  // The handle is a running number in pointer form, starting at 1 so that it is not null. It must
  // not be dereferenced.
  void* h = reinterpret_cast<void*>(static_cast<intptr_t>(fNextHandle++));
  fBitmapHandlers.emplace_back(h, std::move(Handler));
  return h;
}

void TPxPictureView::UnregisterBitmapChange(void* Handle) {
  std::erase_if(fBitmapHandlers, [&](const auto& h) { return h.first == Handle; });
}

// At zoom 200 and fViewX 30, bitmap column 20 lands on 40 - 30 = 10, and XScr2Bmp(10) gives (10 +
// 30) * 100 / 200 = 20 again. Rounding down rather than towards zero keeps -0.5 at -1, outside the
// picture, instead of on column 0.
int32_t TPxPictureView::XBmp2Scr(int32_t x) { return static_cast<int32_t>(std::floor(x * fZoom / 100.0)) - fViewX + OffX(); }
int32_t TPxPictureView::YBmp2Scr(int32_t y) { return static_cast<int32_t>(std::floor(y * fZoom / 100.0)) - fViewY + OffY(); }
int32_t TPxPictureView::XScr2Bmp(int32_t x) { return static_cast<int32_t>(std::floor((x - OffX() + fViewX) * 100.0 / fZoom)); }
int32_t TPxPictureView::YScr2Bmp(int32_t y) { return static_cast<int32_t>(std::floor((y - OffY() + fViewY) * 100.0 / fZoom)); }

int32_t TPxPictureView::ExtX() {
  if (fLayers.empty()) return 0;
  // Rounds up so that a partly covered last pixel still counts: 101 pixels at 50 % give 51, and
  // with fViewX 10 there are 41 left to show, limited to the widget's width.
  const int32_t full = static_cast<int32_t>(std::ceil(fLayers[0].Bitmap->Width() * fZoom / 100.0));
  return std::clamp(full - fViewX, 0, width());
}

int32_t TPxPictureView::ExtY() {
  if (fLayers.empty()) return 0;
  const int32_t full = static_cast<int32_t>(std::ceil(fLayers[0].Bitmap->Height() * fZoom / 100.0));
  return std::clamp(full - fViewY, 0, height());
}

void TPxPictureView::FreeNotification(TPixoProc* Proc) {
  if (std::find(fFreeNotify.begin(), fFreeNotify.end(), Proc) == fFreeNotify.end()) fFreeNotify.push_back(Proc);
}

void TPxPictureView::RemoveFreeNotification(TPixoProc* Proc) { std::erase(fFreeNotify, Proc); }

void TPxPictureView::ImageChanged() {
  for (auto& h : fBitmapHandlers)
    if (h.second) h.second(false);
  if (OnImageChange) OnImageChange(this);
  Repaint();
}

void TPxPictureView::UnLockUpdate() {
  // Locks nest, and only the step from 1 to 0 repaints. A surplus unlock leaves the count at 0.
  if (fLockCount > 0 && --fLockCount == 0) Repaint();
}

void TPxPictureView::Invalidate() {
  fDirty = true;
  update();
}

void TPxPictureView::Repaint() {
  if (fLockCount > 0) return;
  Render();
  update();
}

// Later layers overwrite earlier ones, so the last one covering a pixel wins. Pixels that no layer
// covers stay mid grey, and a layer in a format other than the two tested draws nothing.
void TPxPictureView::Compose(uint8_t* Bits, int32_t Stride, int32_t W, int32_t H) {
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* d = Bits + static_cast<ptrdiff_t>(y) * Stride;
    const int32_t py = YScr2Bmp(y);
    for (int32_t x = 0; x < W; ++x, d += 3) {
      const int32_t px = XScr2Bmp(x);
      d[0] = d[1] = d[2] = 0x80;
      for (auto& l : fLayers) {
        TPxBitmap& b = *l.Bitmap;
        const int32_t lx = px - l.PosX, ly = py - l.PosY;
        if (lx < 0 || ly < 0 || lx >= b.Width() || ly >= b.Height()) continue;
        const uint8_t* s = b.ScanLine(ly);
        if (b.PixelFormat() == px24RGB) std::copy_n(s + lx * 3, 3, d);
        else if (b.PixelFormat() == px8g) d[0] = d[1] = d[2] = s[lx];
      }
    }
  }
}

void TPxPictureView::Render() {
  fDirty = false;
  // The old overlay must go before OnDrawCanvas runs, because a handler may set a new one through
  // PaintOver.
  fOverlay = QImage();
  const int32_t w = ExtX(), h = ExtY();
  // At least 1 x 1, so that the image is never null even when nothing is visible.
  fScreen = QImage(std::max(1, w), std::max(1, h), QImage::Format_BGR888);
  fScreen.fill(Qt::gray);
  if (w > 0 && h > 0) Compose(fScreen.bits(), static_cast<int32_t>(fScreen.bytesPerLine()), w, h);
  // The preview handler hears of every rendering here and may paint a preview over it.
  if (OnDrawCanvas) OnDrawCanvas(this, nullptr, TRect{0, 0, w, h});
}

void TPxPictureView::DrawTo(TBitmap* Target) {
  if (Target == nullptr || Target->Empty()) return;
  // Compose writes three bytes per pixel, so the target must be 24 bit before its rows are filled.
  Target->SetPixelFormat(pf24bit);
  Compose(static_cast<uint8_t*>(Target->ScanLine(0)), Target->RowBytes(), std::min(Target->Width(), ExtX()),
          std::min(Target->Height(), ExtY()));
  Target->Changed();
}

void TPxPictureView::PaintOver(const TBitmap& Image, int32_t X, int32_t Y) {
  if (Image.Empty()) return;
  QImage img(Image.Width(), Image.Height(), QImage::Format_BGR888);
  // Copies row by row because the two images may pad their rows differently. Each source row must
  // hold three bytes per pixel.
  for (int32_t y = 0; y < Image.Height(); ++y)
    std::copy_n(static_cast<const uint8_t*>(Image.ScanLine(y)), Image.Width() * 3, img.scanLine(y));
  fOverlay = img;
  fOverlayAt = QPoint(X, Y);
  update();
}

TPxMask* TPxPictureView::SelectionMask() {
  TPxBitmap* b = ViewPxBitmap();
  if (b != nullptr && (fMask.Width() != b->Width() || fMask.Height() != b->Height()))
    fMask.AllocateBits(b->Width(), b->Height(), 8);  // a new size: nothing selected
  return &fMask;
}

void TPxPictureView::paintEvent(QPaintEvent*) {
  if (fDirty) Render();
  QPainter p(this);
  // WA_OpaquePaintEvent stops Qt from clearing the widget, so the area beside the picture has to
  // be filled here.
  p.fillRect(rect(), palette().window());
  p.drawImage(QPoint(OffX(), OffY()), fScreen);
  if (!fOverlay.isNull()) p.drawImage(fOverlayAt, fOverlay);
  if (OnPaint) OnPaint(this);
}

void TPxPictureView::resizeEvent(QResizeEvent*) {
  if (OnViewChange) OnViewChange(this, 0);
  fDirty = true;
}

void TPxPictureView::mousePressEvent(QMouseEvent* E) {
  const QPoint pos = E->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, ButtonOf(E->button()), 0, pos.x(), pos.y());
  // Evaluated after OnMouseDown, so a handler that changes the mouse mode decides whether this
  // press starts a drag.
  fDragging = E->button() == Qt::LeftButton && (fMouseInteract & PxMouseInteract(miScroll));
  fDragFrom = pos;
}

void TPxPictureView::mouseMoveEvent(QMouseEvent* E) {
  const QPoint pos = E->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, 0, pos.x(), pos.y());
  if (fDragging) {
    const QPoint d = pos - fDragFrom;
    // Moves the start point along so that each step counts once. A pointer going 5 to the right
    // lowers fViewX by 5, and the picture follows it.
    fDragFrom = pos;
    SetViewXY(fViewX - d.x(), fViewY - d.y());
  }
}

void TPxPictureView::mouseReleaseEvent(QMouseEvent* E) {
  fDragging = false;
  const QPoint pos = E->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, ButtonOf(E->button()), 0, pos.x(), pos.y());
}
