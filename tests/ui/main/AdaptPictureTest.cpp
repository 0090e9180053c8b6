#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include "AdaptPictureToDisplay.h"
#include "UITestHelpers.h"
#include "platform/Graphics.h"

TEST(AdaptPictureToDisplay, LargerPicturesShrinkKeepingTheirAspectSmallerOnesKeepTheirSize) {
  QWidget display;
  display.resize(100, 50);
  QLabel image;
  struct Case {
    int32_t W, H, WantW, WantH;
  };
  const Case cases[] = {
      {400, 100, 90, 22},  // wider: width to 100 - 2 x 5, height Round(90 / 4) = 22 (half to even)
      {60, 200, 12, 40},   // higher: height to 50 - 2 x 5, width Round(40 x 0.3)
      {20, 10, 20, 10},    // fits: keeps its size
      {100, 50, 100, 50},  // exactly the display: fits
      {5000, 1, 90, 1},    // never below one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.W);
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(c.W, c.H);
    Adaptpicturetodisplay(display, b, image, 5);
    EXPECT_EQ(b.Width(), c.WantW);
    EXPECT_EQ(b.Height(), c.WantH);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(image.pixmap().width(), c.WantW);
    EXPECT_EQ(image.pixmap().height(), c.WantH);
  }
}
