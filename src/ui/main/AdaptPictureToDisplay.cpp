/*
 * Shows a picture in a label, first shrinking the caller's own bitmap when it overflows the
 * display, so its full-size pixels are gone afterwards.
 */
#include "AdaptPictureToDisplay.h"

#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "UICommon.h"
#include "effects/pixlib.h"

void Adaptpicturetodisplay(const QWidget& display, TBitmap& bitmap, QLabel& image, int32_t margin) {
  const int32_t cw = display.width(), ch = display.height();
  int32_t w = bitmap.Width(), h = bitmap.Height();
  if (cw > 0 && ch > 0 && w > 0 && h > 0 && (w > cw || h > ch)) {
    const double a = double(w) / h;
    // The side that overflows more sets the scale: 2000 x 1000 in 500 x 400 with margin 10
    // compares 4 with 2.5, giving 480 x 240.
    if (double(w) / cw > double(h) / ch) {
      w = std::max(1, cw - 2 * margin);
      h = std::max(1, static_cast<int32_t>(std::nearbyint(w / a)));
    } else {
      h = std::max(1, ch - 2 * margin);
      w = std::max(1, static_cast<int32_t>(std::nearbyint(h * a)));
    }
  }
  if (w > 0 && h > 0) Tmypix().fastsmoothresize(bitmap, w, h);
  image.setPixmap(QPixmap::fromImage(Bitmap_ToQImage(bitmap)));
}
