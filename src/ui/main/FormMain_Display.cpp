#include "FormMain_Display.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "UICommon.h"

TZarvo_DisplayView::TZarvo_DisplayView(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("Image1"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(64, 64);
}

QImage Bitmap_ToQImage(const TBitmap& Bmp) {
  if (Bmp.Empty()) return {};
  if (Bmp.PixelFormat() == pf24bit)
    return QImage(Bmp.Bits(), Bmp.Width(), Bmp.Height(), Bmp.RowBytes(), QImage::Format_BGR888).copy();
  if (Bmp.PixelFormat() == pf32bit)
    return QImage(Bmp.Bits(), Bmp.Width(), Bmp.Height(), Bmp.RowBytes(), QImage::Format_RGB32).copy();
  return {};
}

float TZarvo_DisplayView::FitZoom(int32_t W, int32_t H) const {
  if (W <= 0 || H <= 0) return 1.0f;
  const double zx = static_cast<double>(width()) / W;
  const double zy = static_cast<double>(height()) / H;
  return static_cast<float>(std::min({zx, zy, 1.0}));
}

QRect TZarvo_DisplayView::PictureRect() const {
  const TBitmap* b = Source ? Source() : nullptr;
  if (!b || b->Empty()) return {};
  const float z = Zoom ? Zoom() : FitZoom(b->Width(), b->Height());
  const int w = std::max(1, static_cast<int>(b->Width() * z));
  const int h = std::max(1, static_cast<int>(b->Height() * z));
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void TZarvo_DisplayView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TColorToQColor(BackColor));
  const TBitmap* b = Source ? Source() : nullptr;
  if (!b || b->Empty() || b->PixelFormat() != pf24bit) return;
  // The bitmap's own rows, drawn without a copy.
  const QImage img(b->Bits(), b->Width(), b->Height(), b->RowBytes(), QImage::Format_BGR888);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(PictureRect(), img);
}
