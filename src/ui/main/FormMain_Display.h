// The main window's display: the current project's composed picture, zoomed to fit the view and
// centred on the display colour.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/Graphics.h"

class TZarvo_DisplayView : public QWidget {
  Q_OBJECT

public:
  explicit TZarvo_DisplayView(QWidget* Parent = nullptr);

  // The picture to show (24-bit); null or empty shows only the background.
  std::function<TBitmap*()> Source;
  // The zoom it is shown at (1 = 100 %); the fitting zoom when unset.
  std::function<float()> Zoom;
  TColor BackColor = 0x404040;

  // The largest zoom at which a picture of W x H fits the view, at most 1 (100 %).
  float FitZoom(int32_t W, int32_t H) const;
  // The screen rectangle the picture takes in the view.
  QRect PictureRect() const;

protected:
  void paintEvent(QPaintEvent* Event) override;
};

// A 24-bit or 32-bit bitmap as a picture (a copy); other formats give an empty one.
class QImage;
QImage Bitmap_ToQImage(const TBitmap& Bmp);
