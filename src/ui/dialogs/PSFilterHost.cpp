/*
 * Shows the pixel blocks a running plug-in hands over in a floating window. DisplayPixels creates
 * the window when there is none, clears what an earlier run left and passes the block to Draw,
 * which copies it into a growing RGB surface that paintEvent puts on screen. HidePreview keeps the
 * old surface and sets a flag, so the clearing waits for the next run's first block.
 */
#include "ui/dialogs/PSFilterHost.h"

#include <QPainter>
#include <algorithm>

#include "plugins8bf/PSRunnerProtocol.h"

TPSPluginPreview::TPSPluginPreview(QWidget* Parent) : QWidget(Parent, Qt::Tool) {
  setObjectName(QStringLiteral("PSPluginPreview"));
  setWindowTitle(QStringLiteral("Plugin Preview"));
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void TPSPluginPreview::Clear() {
  fSurface = QImage();
  update();
}

void TPSPluginPreview::Draw(const TDisplayPixelsBlock& Block) {
  if (!Block.RGB || Block.Width <= 0 || Block.Height <= 0 || Block.DstRow < 0 || Block.DstCol < 0) return;
  // The surface grows to hold the block, up to twice the largest block side each way.
  const int64_t limit = 2 * zl8bf::kMaxDisplaySide;
  // The sums are 64-bit so that a large offset cannot wrap around and pass the limit. A block
  // beyond the limit is dropped whole, not clipped.
  const int64_t right = static_cast<int64_t>(Block.DstCol) + Block.Width;
  const int64_t bottom = static_cast<int64_t>(Block.DstRow) + Block.Height;
  if (right > limit || bottom > limit) return;
  if (right > fSurface.width() || bottom > fSurface.height()) {
    // Each side grows on its own: a 100 x 50 surface given a 40 x 40 block at column 90, row 0
    // becomes 130 x 50.
    QImage grown(std::max<int>(fSurface.width(), static_cast<int>(right)),
                 std::max<int>(fSurface.height(), static_cast<int>(bottom)), QImage::Format_RGB888);
    grown.fill(Qt::white);
    if (!fSurface.isNull()) {
      QPainter p(&grown);
      p.drawImage(0, 0, fSurface);
    }
    fSurface = std::move(grown);
  }
  // Source rows are packed at Width * 3 bytes, while QImage pads its rows, so the copy goes row by
  // row.
  for (int32_t y = 0; y < Block.Height; ++y)
    std::copy_n(Block.RGB + static_cast<size_t>(y) * Block.Width * 3, static_cast<size_t>(Block.Width) * 3,
                fSurface.scanLine(Block.DstRow + y) + static_cast<size_t>(Block.DstCol) * 3);
  resize(fSurface.size());
  // The user-interface thread waits for the plug-in meanwhile: paint now.
  if (isVisible()) repaint();
}

void TPSPluginPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!fSurface.isNull()) p.drawImage(0, 0, fSurface);
}

// The QPointer is null if the parent window has already deleted the preview, and deleting null
// does nothing.
TPSFilterHost::~TPSFilterHost() { delete fPreview.data(); }

void TPSFilterHost::DisplayPixels(const TDisplayPixelsBlock& Block) {
  if (!fPreview) {
    fPreview = new TPSPluginPreview(fHostHandle);
    if (fHostHandle) fPreview->move(fHostHandle->mapToGlobal(QPoint(20, 20)));
  }
  if (fPreviewOfEarlierRun) fPreview->Clear();
  fPreviewOfEarlierRun = false;
  fPreview->Draw(Block);
  fPreview->show();
  // Draw does not repaint a hidden window, so the first block of a run is painted here, after
  // show().
  fPreview->repaint();
}

void TPSFilterHost::HidePreview() {
  fPreviewOfEarlierRun = true;
  if (fPreview) fPreview->hide();
}
