// Small routines of the main window.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>

#include "FormMain_Zarvo.h"

namespace {

TEST(FormMainRoutines, RedEyeColourHasAtLeastThatLightness) {
  // Light enough already: the same colour up to rounding.
  for (TColor c : {RGB(255, 200, 200), RGB(200, 220, 240), RGB(255, 255, 255)}) {
    const TColor r = TFormMain_Zarvo::RedEyeColorFromWorkColor(c);
    EXPECT_LE(std::abs(GetRValue(r) - GetRValue(c)), 1) << c;
    EXPECT_LE(std::abs(GetGValue(r) - GetGValue(c)), 1) << c;
    EXPECT_LE(std::abs(GetBValue(r) - GetBValue(c)), 1) << c;
  }
  // Dark red becomes a light red of the same hue and saturation: lightness 0.6 is (max+min)/2.
  const TColor r = TFormMain_Zarvo::RedEyeColorFromWorkColor(RGB(100, 0, 0));
  EXPECT_EQ(r, RGB(255, 51, 51));
  EXPECT_EQ(TFormMain_Zarvo::RedEyeColorFromWorkColor(RGB(0, 0, 0)), RGB(153, 153, 153));
}

TEST(FormMainRoutines, FloatingWindowsAreOrderedByTheirMiddle) {
  QWidget a, b;
  a.setGeometry(0, 100, 50, 41);  // middle 120
  b.setGeometry(0, 90, 50, 61);   // middle 120
  EXPECT_EQ(TFormMain_Zarvo::CompareFloatingWindowsVertically(&a, &b), 0);
  b.setGeometry(0, 91, 50, 61);
  EXPECT_EQ(TFormMain_Zarvo::CompareFloatingWindowsVertically(&a, &b), -1);
  EXPECT_EQ(TFormMain_Zarvo::CompareFloatingWindowsVertically(&b, &a), 1);
}

}  // namespace
