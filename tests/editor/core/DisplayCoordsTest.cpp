/*
 * Checks the conversions between screen and picture coordinates and the display code built on
 * them: zoom slider positions, angles, the zoomed copy, grid snapping and the rule for accepting a
 * mouse press. The conversions take zoom, scroll and origin from globals rather than arguments, so
 * tests set these through DisplayState before calling, and its destructor puts the defaults back.
 * The last two tests depend on other shared state: a project made by the fixture, and a tool-state
 * callback with its flags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_DisplayCoords.h"
#include "Zarvo_Editor_LayerOps.h"

namespace {

// Sets the display globals for one scope. The destructor writes fixed defaults (zoom 1, all
// offsets 0), not the values found on entry, so an inner instance would not restore an outer one.
struct DisplayState {
  DisplayState(float z, int32_t sx, int32_t sy, int32_t ox, int32_t oy) {
    ZoomFactor = z;
    ScrollX = sx;
    ScrollY = sy;
    DisplayOriginX = ox;
    DisplayOriginY = oy;
  }
  ~DisplayState() {
    ZoomFactor = 1.0f;
    ScrollX = ScrollY = DisplayOriginX = DisplayOriginY = 0;
  }
};

}  // namespace

// At zoom 1/16 neighbouring picture pixels lie 1/16 of a screen column apart, so the way to the
// screen has to keep its fraction; rounded to whole columns, pixels 0 and 1 could not both come
// back.
TEST(DisplayCoords, PicturePixelsRoundTripAtEveryZoom) {
  for (float z : {1.0f / 16, 1.0f / 8, 0.25f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 8.0f, 16.0f, 32.0f}) {
    DisplayState d(z, 7, 11, 5, 3);
    for (int32_t p : {0, 1, 9, 100, 4095}) {
      // A picture pixel's screen position maps back to the same pixel.
      EXPECT_EQ(ScreenToPictureX_Round(PictureToScreenX(p)), p) << "zoom " << z;
      EXPECT_EQ(ScreenToPictureY_Round(PictureToScreenY(p)), p) << "zoom " << z;
      EXPECT_NEAR(ScreenToPictureX(PictureToScreenX(p + 0.25)), p + 0.25, 1e-6);
    }
    // Each screen column lands on the picture pixel whose centre is nearest.
    for (int32_t s = 5; s < 5 + 64; ++s) EXPECT_LE(std::fabs(PictureToScreenX(ScreenToPictureX_Round(s)) - s), z / 2 + 1e-3);
  }
}

TEST(DisplayCoords, FixedValues) {
  DisplayState d(1.0f, 0, 0, 0, 0);
  // The half pixel is 0.499 times the zoom, just under a true half: 10 - 0.499 = 9.501 here, and 3
  // * 0.499 = 1.497 at zoom 3 below.
  EXPECT_DOUBLE_EQ(ScreenToPictureX(10), 9.501);
  EXPECT_EQ(PictureToScreenX_Round(ScreenToPictureX(10)), 10);
  // The slider is not one straight scale: zoom 0.25 sits at 25 and zoom 1 at 100, but zoom 2 only
  // at 110.
  EXPECT_EQ(Zoom_ToSliderPos(2), 110);
  EXPECT_DOUBLE_EQ(Zoom_FromSliderPos(110), 2.0);
  EXPECT_EQ(Zoom_ToSliderPos(1), 100);
  EXPECT_DOUBLE_EQ(Zoom_FromSliderPos(100), 1.0);
  EXPECT_EQ(Zoom_ToSliderPos(0.25), 25);
  EXPECT_EQ(Preview_ToSourceX(0.5, 3), 6);
  EXPECT_EQ(Preview_FromSourceY(0.5, 5), 2);  // 2.5 goes to the even neighbour
  ZoomFactor = 3.0f;
  EXPECT_EQ(Zoom_HalfPixel(), 1);
  EXPECT_NEAR(Zoom_HalfPixelExact(), 1.497, 1e-6);
}

// Angles start at 0 for straight up and grow anticlockwise as seen on screen, where y runs
// downwards: left is a quarter turn, down is Pi, right is three quarters.
TEST(DisplayCoords, AngleBetweenPoints) {
  constexpr double Pi = std::numbers::pi;
  EXPECT_NEAR(GetAngleBetweenPoints(0, 0, 10, -10), 7 * Pi / 4, 1e-12);
  EXPECT_NEAR(GetAngleBetweenPoints(0, 0, -10, -10), Pi / 4, 1e-12);
  EXPECT_NEAR(GetAngleBetweenPoints(0, 0, -10, 10), 3 * Pi / 4, 1e-12);
  EXPECT_NEAR(GetAngleBetweenPoints(0, 0, 10, 10), 5 * Pi / 4, 1e-12);
  // The horizontal directions give single-precision constants widened to double, about 4e-8 off Pi
  // / 2 for the first, so an exact comparison needs the same float literal.
  EXPECT_EQ(GetAngleBetweenPoints(0, 0, -3, 0), static_cast<double>(1.5707964f));
  EXPECT_EQ(GetAngleBetweenPoints(0, 0, 3, 0), static_cast<double>(4.712389f));
  // Two equal points have no direction; the result is 0, the same as for straight up.
  EXPECT_EQ(GetAngleBetweenPoints(4, 4, 4, 4), 0.0);
  EXPECT_EQ(GetAngleBetweenPoints(0, 5, 0, 1), 0.0);
  EXPECT_DOUBLE_EQ(GetAngleBetweenPoints(0, 1, 0, 5), Pi);
}

TEST(DisplayCoords, ZoomedCopyLeavesPixelsOutsideThePicture) {
  DisplayState d(2.0f, 0, 0, 0, 0);
  TBitmap pic;
  pic.SetPixelFormat(pf32bit);
  pic.SetSize(4, 4);
  // Each pixel gets its own red value, at most 3 * 40 + 3 * 10 = 150, so none can be mistaken for
  // the 0xAB that fills the display.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EditorOpsEnv::SetPixel(pic, x, y, static_cast<TColor>(x * 40 + y * 10));
  TBitmap disp;
  disp.SetPixelFormat(pf24bit);
  disp.SetSize(12, 12);
  for (int32_t y = 0; y < 12; ++y) std::memset(disp.ScanLine(y), 0xAB, 36);
  // The rectangle reaches past the display on every side and the picture fills only part of it, so
  // the copy has to clip to both.
  Display_CopyZoomedRect(TRect{-5, -5, 100, 100}, disp, pic);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const auto* p = static_cast<const uint8_t*>(disp.ScanLine(y)) + 3 * x;
      // The expected source pixel comes from the conversion functions themselves, so the copy must
      // agree with them on every column and row.
      const int32_t px = ScreenToPictureX_Round(x), py = ScreenToPictureY_Round(y);
      if (px < 4 && py < 4)
        EXPECT_EQ(p[2], px * 40 + py * 10) << x << "," << y;  // red byte of 0x00BBGGRR
      else
        EXPECT_EQ(p[0], 0xAB) << x << "," << y;
    }
}

class DisplayOps : public EditorOpsEnv {};

TEST_F(DisplayOps, GridSnapAndLayerOffsets) {
  NewProject(50, 40, clWhite);
  CurProject->Opt_GridSize_X = 10;
  CurProject->Opt_GridSize_Y = 0;
  int32_t x = 14, y = 37;
  SnapToGrid(x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 0);  // a grid of 0 pulls everything to 0
  // 14 went down to 10; 15, exactly half way, goes to 20.
  x = 15;
  SnapToGrid(x, y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(PictureToLayerX(30, 0), 30);
  EXPECT_EQ(LayerToPictureY(30, 0), 30);
}

TEST(DisplayCoords, MouseDownRule) {
  const bool saved = PointerOperationActive;
  TTool_PointerState s;
  // The callback reads s by reference, so each row below takes effect by assigning s. It must be
  // removed before s goes out of scope.
  OnTool_GetPointerState = [&s] { return s; };
  PointerOperationActive = false;
  EXPECT_TRUE(Tool_MouseDownAllowed());
  PointerOperationActive = true;
  struct Case {
    tzarvo_toolmode mode;
    bool text, resizing, rotating, transforming, allowed;
  };
  // While an operation is active, erasing and painting are allowed. Moving a layer is allowed
  // unless text mode or resizing is on, and rotating unless a rotation is under way.
  for (const Case& c : {Case{tmnone, false, false, false, false, false}, Case{tmcrop, false, false, false, false, false},
                        Case{tmmoveselection, false, false, false, false, false},
                        Case{tmGeomSelectBezier, false, false, false, false, false},
                        Case{tmeraselayer, false, false, false, false, true}, Case{tmPaint, false, false, false, false, true},
                        Case{tmmovelayer, false, false, false, false, true}, Case{tmmovelayer, true, false, false, false, false},
                        Case{tmmovelayer, false, true, false, false, false}, Case{tmRotateLayer, false, false, true, false, false},
                        Case{tmRotateLayer, false, false, false, false, true},
                        Case{tmTransformLayer, false, false, false, true, false}}) {
    // Text mode is not part of the pointer state; it goes through its own global, which has to be
    // reset after the loop.
    s = TTool_PointerState{c.mode, c.resizing, c.rotating, c.transforming};
    TextLayerMode = c.text;
    EXPECT_EQ(Tool_MouseDownAllowed(), c.allowed) << int(c.mode);
  }
  OnTool_GetPointerState = nullptr;
  TextLayerMode = false;
  PointerOperationActive = saved;
}
