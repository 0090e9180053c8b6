// The main window's display: zoom limits and fitting, zooming about a point, scroll bars that
// follow the zoom, the grid, the drawing of the picture and the selection outline, recomposing a
// changed region, and the texts of tabs, layer label and status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <cmath>
#include <memory>

#include "../../editor/core/EditorOpsEnv.h"
#include "RulerBox.h"
#include "Slider.h"
#include "ui/main/FormMain_Display.h"
#include "ui/main/FormMain_Zarvo.h"
#include "UITestHelpers.h"

namespace {

// ------------------------------------------------------------------ arithmetic

TEST(DisplayZoom, UpperLimitFollowsThePictureSize) {
  struct Case {
    int W, H;
    float Max;
    int SliderMax;
  } cases[] = {{800, 600, 27, 360}, {400, 300, 40, 490}, {2000, 1000, 12, 210},
               {500, 500, 40, 490},  // s = 1000: 0.5 rounds to 0
               {1500, 1499, 27, 360}, {6000, 4000, 12, 210}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Zoom_MaxForPictureSize(c.W, c.H), c.Max) << c.W << "x" << c.H;
    EXPECT_EQ(Zoom_ToSliderPos(c.Max), c.SliderMax);
  }
  EXPECT_EQ(Zoom_MaxForPictureSize(0, 10), 0.0f);
}

TEST(DisplayZoom, EveryFactorIsClampedIntoTheLimits) {
  const float savedMax = Display_MaxZoom;
  Display_MaxZoom = 27;
  EXPECT_FLOAT_EQ(Display_ClampZoom(0), 0.05f);
  EXPECT_FLOAT_EQ(Display_ClampZoom(-3), 0.05f);
  EXPECT_FLOAT_EQ(Display_ClampZoom(1e-30), 0.05f);
  EXPECT_FLOAT_EQ(Display_ClampZoom(std::nan("")), 1.0f);
  EXPECT_FLOAT_EQ(Display_ClampZoom(INFINITY), 1.0f);
  EXPECT_FLOAT_EQ(Display_ClampZoom(40), 27.0f);
  EXPECT_FLOAT_EQ(Display_ClampZoom(0.333), 0.333f);
  Display_MaxZoom = savedMax;
}

TEST(DisplayZoom, FitAndPercentTexts) {
  EXPECT_NEAR(Zoom_FitFactor(4000, 1000, 800, 400, false, 1.0), 0.195, 1e-12);
  EXPECT_NEAR(Zoom_FitFactor(1000, 4000, 800, 400, false, 1.0), 0.095, 1e-12);
  // A picture that fits keeps the factor unless supersampling enlarges it.
  EXPECT_EQ(Zoom_FitFactor(200, 100, 800, 400, false, 0.7), 0.7);
  EXPECT_NEAR(Zoom_FitFactor(200, 100, 800, 400, true, 0.7), 3.995, 1e-12);
  // An empty room counts as one pixel; the fit's floor is 0.005.
  EXPECT_EQ(Zoom_FitFactor(100000, 10, 0, 0, false, 1.0), Display_FitMinZoom);
  EXPECT_EQ(Zoom_PercentText(0.333), "33%");
  EXPECT_EQ(Zoom_PercentText(12), "1200%");
  EXPECT_EQ(Zoom_ToSliderPos(0.333), 33);
  EXPECT_EQ(Zoom_ToSliderPos(1.5), 105);
  EXPECT_DOUBLE_EQ(Zoom_FromSliderPos(105), 1.5);
  EXPECT_EQ(Zoom_ComboFactor(12), 40);
  EXPECT_EQ(Zoom_ComboFactor(0), 0);
}

// ------------------------------------------------------------------ texts

TEST(DisplayTexts, TabCaptionLayerLabelAndStatusLine) {
  EXPECT_EQ(Display_TabCaption("/p/abcdefghijklmnopqrstuvwxy.jpg", false, 0), " abcdefghijklmnopqrstuvwx...jpg");
  EXPECT_EQ(Display_TabCaption("/p/anim.gif", true, 3), " anim_Frame_3.gif");
  EXPECT_EQ(Display_TabCaption("/p/exactly24characters__.png", false, 0), " exactly24characters__.png");
  EXPECT_EQ(Display_TabCaption("", false, 0), " ");
  EXPECT_EQ(Display_LayerLabelText("eighteen_chars_abc"), "eighteen_cha..");
  EXPECT_EQ(Display_LayerLabelText("fourteen_chars"), "fourteen_chars");
  // Names of other scripts are cut between characters, never inside one.
  EXPECT_EQ(Display_TabCaption("/p/Отпуск 行 Ελλάδα και θάλασσα.zlp", false, 0), " Отпуск 行 Ελλάδα και θάλα...zlp");
  EXPECT_EQ(Display_TabCaption("/p/Отпуск 行 Ελλάδα και θάλ.zlp", false, 0), " Отпуск 行 Ελλάδα και θάλ.zlp");
  EXPECT_EQ(Display_TabCaption("/p/aaaaaaaaaaaaaaaaaaaaaaae\u0301zz.png", false, 0), " aaaaaaaaaaaaaaaaaaaaaaae\u0301...png");
  EXPECT_EQ(Display_LayerLabelText("Слой номер пятнадцать"), "Слой номер п..");
  EXPECT_EQ(Display_LayerLabelText("图层图层图层图层图层图层图层"), "图层图层图层图层图层图层图层");
  EXPECT_EQ(Display_StatusText("/p/a.png", 5000000000LL, 640, 480, 72),
            "/p/a.png : 5000000000 bytes    640 X 480 DPI= 72");
  EXPECT_STREQ(Display_FormCaption, "  Zarvo Lumigrafter v. 7.0.5 ");
}

// ------------------------------------------------------------------ drawing routines

std::unique_ptr<TBitmap> Bmp24(int W, int H) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  return b;
}

struct DisplayStateGuard {
  float z = Display_Zoom;
  int32_t sx = Display_ScrollX, sy = Display_ScrollY, ox = Display_OriginX, oy = Display_OriginY;
  TRect pr = Display_PictureRect;
  int32_t vw = Display_VisibleWidth, vh = Display_VisibleHeight;
  ~DisplayStateGuard() {
    Display_Zoom = z;
    Display_ScrollX = sx;
    Display_ScrollY = sy;
    Display_OriginX = ox;
    Display_OriginY = oy;
    Display_PictureRect = pr;
    Display_VisibleWidth = vw;
    Display_VisibleHeight = vh;
  }
};

TEST(DisplayDrawing, PictureIsCopiedPlainHalvedByAveragingAndEnlargedByNearestPixel) {
  DisplayStateGuard g;
  TBitmap& pic = *Bmp24(4, 2).release();
  std::unique_ptr<TBitmap> own(&pic);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) pic.SetPixelColor(x, y, RGB(uint8_t(x * 60), uint8_t(y * 100), 7));
  struct Case {
    float Zoom;
    TRect Rect;
    int SX, SY;
    TColor Expected;
  } cases[] = {
      {1.0f, {2, 1, 5, 2}, 3, 1, RGB(60, 0, 7)},   // plain copy, offset by the origin
      {0.5f, {0, 0, 1, 0}, 1, 0, RGB(150, 50, 7)},  // a 2 x 2 box averaged: (120+180)/2, (0+100)/2
      {2.0f, {0, 0, 7, 3}, 5, 3, RGB(120, 100, 7)}, // nearest pixel (2, 1)
  };
  for (const Case& c : cases) {
    Display_Zoom = c.Zoom;
    Display_ScrollX = Display_ScrollY = 0;
    Display_OriginX = c.Rect.Left;
    Display_OriginY = c.Rect.Top;
    Display_PictureRect = c.Rect;
    Display_VisibleWidth = 4;
    Display_VisibleHeight = 2;
    auto screenp = Bmp24(10, 5);
    TBitmap& screen = *screenp;
    Display_FillBitmap(screen, RGB(1, 1, 1));
    Display_DrawPicture(screen, pic);
    EXPECT_EQ(screen.PixelColor(c.SX, c.SY), c.Expected) << c.Zoom;
    EXPECT_EQ(screen.PixelColor(9, 4), RGB(1, 1, 1)) << "outside the picture keeps the background";
  }
}

// A reduction by box means, whole or from a few evenly spread rows of each destination row (a
// small preview of a large picture), and the same on every core for a large picture as row by row.
TEST(DisplayDrawing, ReductionAveragesItsBoxOrAFewSpreadRowsOfIt) {
  // 3 columns x 40 rows whose row y is y * 6 in every channel: one destination pixel.
  auto src = Bmp24(3, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 3; ++x) src->SetPixelColor(x, y, RGB(uint8_t(y * 6), uint8_t(y * 6), uint8_t(y * 6)));
  struct Case {
    int32_t RowsPerRow;
    int Expected;
  } cases[] = {
      {0, 117},   // every row: 6 * 19.5
      {4, 114},   // rows 4, 14, 24 and 34: 6 * 19
      {100, 117}, // a box of fewer rows than asked for is read whole
  };
  for (const Case& c : cases) {
    auto dst = Bmp24(1, 1);
    Display_CopyReducedRect(*src, {0, 0, 3, 40}, *dst, {0, 0, 1, 1}, nullptr, c.RowsPerRow);
    EXPECT_EQ(dst->PixelColor(0, 0), RGB(c.Expected, c.Expected, c.Expected)) << c.RowsPerRow;
  }
  // A picture past a few megabytes goes to every core: each destination row as the lone one gives it.
  auto big = Bmp24(1500, 1200);
  for (int y = 0; y < big->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(big->ScanLine(y));
    for (int i = 0; i < big->Width() * 3; ++i) row[i] = uint8_t(i * 7 + y * 13 + i / 97);
  }
  auto whole = Bmp24(97, 83);
  Display_CopyReducedRect(*big, {0, 0, 1500, 1200}, *whole, {0, 0, 97, 83});
  for (int y = 0; y < 83; y += 41) {
    auto one = Bmp24(97, 83);
    const TRect clip{0, y, 96, y};
    Display_CopyReducedRect(*big, {0, 0, 1500, 1200}, *one, {0, 0, 97, 83}, &clip);
    for (int x = 0; x < 97; ++x) ASSERT_EQ(one->PixelColor(x, y), whole->PixelColor(x, y)) << x << ", " << y;
  }
}

TEST(DisplayDrawing, LinesUseTheRasterOperationOnceAPixel) {
  auto bp = Bmp24(6, 6);
  TBitmap& b = *bp;
  Display_FillBitmap(b, RGB(0x10, 0x20, 0x30));
  Display_Frame(b, 1, 1, 4, 4, RGB(0xFF, 0, 0), pmXor);
  // Corners are drawn once, so the xor shows there too.
  EXPECT_EQ(b.PixelColor(1, 1), RGB(0xEF, 0x20, 0x30));
  EXPECT_EQ(b.PixelColor(4, 4), RGB(0xEF, 0x20, 0x30));
  EXPECT_EQ(b.PixelColor(2, 2), RGB(0x10, 0x20, 0x30));
  Display_Line(b, true, -5, 50, 0, RGB(0x9B, 0x7F, 0x7F), pmMergePenNot);  // clipped, no crash
  EXPECT_EQ(b.PixelColor(0, 3), RGB(0x9B | 0xEF, 0x7F | 0xDF, 0x7F | 0xCF));
  Display_Line(b, false, 1, 5, 5, 0, pmNot, 2);  // dashed: two on, two off
  EXPECT_EQ(b.PixelColor(2, 5), RGB(0xEF, 0xDF, 0xCF));
  EXPECT_EQ(b.PixelColor(3, 5), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(b.PixelColor(5, 5), RGB(0xEF, 0xDF, 0xCF));
}

TEST(DisplayDrawing, OutlineFollowsTheMaskAndTheVisibleEdges) {
  DisplayStateGuard g;
  Display_Zoom = 1;
  Display_ScrollX = Display_ScrollY = 0;
  Display_OriginX = Display_OriginY = 0;
  Display_PictureRect = {0, 0, 9, 9};
  // Selected: columns 0..4 of a 10 x 10 picture, all rows.
  auto mask = [](int32_t x, int32_t) { return x <= 4; };
  std::vector<TPoint> pts = Display_OutlinePoints(mask, 10, 10, 10, 10);
  auto has = [&](int x, int y) { return std::count(pts.begin(), pts.end(), TPoint{x, y}) > 0; };
  EXPECT_TRUE(has(4, 5));   // the inner border
  EXPECT_FALSE(has(3, 5));  // inside
  EXPECT_FALSE(has(5, 5));  // outside
  EXPECT_TRUE(has(0, 5));   // the picture's left edge is on screen
  EXPECT_TRUE(has(2, 0));   // and its top edge
  // Scrolled right by 2: the picture's left edge is off screen, so no outline there.
  Display_ScrollX = 2;
  pts = Display_OutlinePoints(mask, 10, 10, 10, 10);
  EXPECT_FALSE(has(0, 5));
  EXPECT_TRUE(has(2, 5));  // picture column 4 now at screen 2

  auto screenp = Bmp24(10, 10);
  TBitmap& screen = *screenp;
  Display_FillBitmap(screen, RGB(9, 9, 9));
  Display_PaintOutline(screen, {{0, 0}, {6, 0}, {20, 20}}, 0);
  EXPECT_EQ(screen.PixelColor(0, 0), RGB(255, 255, 255));  // (0 + 0 + 0) mod 10 <= 5
  EXPECT_EQ(screen.PixelColor(6, 0), RGB(0, 0, 0));
  Display_PaintOutline(screen, {{6, 0}}, 99);  // (6 + 99) mod 10 = 5
  EXPECT_EQ(screen.PixelColor(6, 0), RGB(255, 255, 255));
}

// ------------------------------------------------------------------ the window

class DisplayWindowTest : public EditorOpsEnv {
protected:
  void SetUp() override {
    EditorOpsEnv::SetUp();
    savedMax_ = Display_MaxZoom;
    w_ = std::make_unique<TFormMain_Zarvo>();
    w_->resize(1000, 760);
    w_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    w_.reset();
    Display_MaxZoom = savedMax_;
    Display_Zoom = 1;
    Display_ScrollX = Display_ScrollY = 0;
    WorkArea = {};
    EditorOpsEnv::TearDown();
  }
  // A new project of that size shown in the window, with a room of exactly RoomW x RoomH.
  void Open(int32_t W, int32_t H, int32_t RoomW = 800, int32_t RoomH = 600) {
    NewProject(W, H, RGB(200, 100, 50));
    WorkArea = {0, 0, W, H};
    w_->CurrentProject = CurProject;
    // The bars of a former picture go first, so the new one is fitted to the whole room.
    w_->Env_SetScrollBars_AndRulers(true, sm_Remove, sm_Remove, sm_None);
    SetRoom(RoomW, RoomH);
    w_->Env_InitProject(true);
    w_->Display_Update(false, false);
  }
  // The display frame held at RoomW x RoomH: the room while no strip is shown.
  void SetRoom(int32_t RoomW, int32_t RoomH) {
    w_->Panel_Display->setFixedSize(RoomW, RoomH);
    w_->Display_PlaceControls();
  }
  TFormMain_Zarvo& W() { return *w_; }

  std::unique_ptr<TFormMain_Zarvo> w_;
  float savedMax_ = 20;
};

TEST_F(DisplayWindowTest, RepeatedZoomOutStopsAtTheLowerLimitAndTheLayoutStaysSound) {
  Open(1600, 1200);
  for (int i = 0; i < 40; ++i) W().DOZoomlocallyCentered(Display_Zoom / 2);
  EXPECT_FLOAT_EQ(Display_Zoom, 0.05f);
  EXPECT_GT(Display_ShownWidth, 0);
  EXPECT_EQ(Display_VisibleWidth, 1600);
  EXPECT_FALSE(W().Panel_Scrollbar1->isVisible());
  // Setting a factor directly is clamped too.
  W().SetZoomNoUpdate(0);
  EXPECT_FLOAT_EQ(Display_Zoom, 0.05f);
  W().SetZoom(1000);
  EXPECT_FLOAT_EQ(Display_Zoom, 27.0f);
}

TEST_F(DisplayWindowTest, ComboCapsAtTheUpperLimitAndMirrorsTheFactorWithoutFiringHandlers) {
  Open(2000, 1500);
  EXPECT_FLOAT_EQ(Display_MaxZoom, 12.0f);
  EXPECT_EQ(W().Slider_zoom->MaxValue(), 210);
  EXPECT_EQ(W().Slider_zoom->MinValue(), 5);
  W().ComboBox_Zoom->setCurrentIndex(12);  // "4000%"
  W().ComboBox_ZoomClick(W().ComboBox_Zoom);
  EXPECT_FLOAT_EQ(Display_Zoom, 12.0f);
  EXPECT_EQ(W().ComboBox_Zoom->itemText(0).toStdString(), "1200%");
  EXPECT_EQ(W().ComboBox_Zoom->currentIndex(), 0);
  EXPECT_EQ(W().Slider_zoom->SliderPos(), 210);
  W().SetZoomNoUpdate(0.333);
  EXPECT_EQ(W().Slider_zoom->SliderPos(), 33);
  EXPECT_EQ(W().Slider_zoom->Hint(), "33%");
  // A slider change onto the current factor does nothing.
  W().SetZoom(2);
  W().Display_ScrollTo(500, 400);
  const int32_t sx = Display_ScrollX;
  int32_t pos = Zoom_ToSliderPos(2);
  W().Slider_zoomChange(W().Slider_zoom, pos, esSlider);
  EXPECT_FLOAT_EQ(Display_Zoom, 2.0f);
  EXPECT_EQ(Display_ScrollX, sx);
}

TEST_F(DisplayWindowTest, NewPictureIsShownAtFullSizeOrFitted) {
  Open(300, 200);
  EXPECT_FLOAT_EQ(Display_Zoom, 1.0f);
  // Centred in the room.
  EXPECT_EQ(Display_OriginX, (800 - 300) / 2);
  Open(4000, 1000);
  EXPECT_NEAR(Display_Zoom, 800.0 / 4000 - 0.005, 1e-6);
  W().FittoScreen1Click();
  EXPECT_NEAR(Display_Zoom, 800.0 / 4000 - 0.005, 1e-6);
}

TEST_F(DisplayWindowTest, ZoomingAboutAPointCentresItAndRoundTripsKeepIt) {
  Open(1600, 1200);
  const int32_t ax = 1000, ay = 333;
  for (double z : {1.0 / 16, 1.0 / 8, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0}) {
    W().DOZoomlocally(z, ax, ay, false);
    EXPECT_FLOAT_EQ(Display_Zoom, std::min<float>(z, Display_MaxZoom));
    if (W().Panel_Scrollbar1->isVisible()) {
      // The point sits in the middle of the room (to a screen pixel's worth of picture pixels).
      EXPECT_NEAR(ScreenToPictureX(W().Display_RoomWidth() / 2), ax, std::max(1.0, 1 / z)) << z;
      EXPECT_NEAR(ScreenToPictureY(W().Display_RoomHeight() / 2), ay, std::max(1.0, 1 / z)) << z;
    } else {
      EXPECT_EQ(Display_ScrollX, 0) << z;
    }
  }
  // Zooming about the pointer keeps the picture point under it, there and back.
  W().SetZoom(1);
  W().Display_ScrollTo(300, 200);
  const int32_t X = 250, Y = 170;
  const double px = ScreenToPictureX(X), py = ScreenToPictureY(Y);
  for (double z : {2.0, 8.0, 32.0, 4.0, 1.0, 0.5, 1.0}) {
    W().Display_ZoomAtPoint(z, X, Y);
    EXPECT_NEAR(ScreenToPictureX(X), px, 0.5 / Display_Zoom + 0.5) << z;
    EXPECT_NEAR(ScreenToPictureY(Y), py, 0.5 / Display_Zoom + 0.5) << z;
  }
  EXPECT_FLOAT_EQ(Display_Zoom, 1.0f);
  EXPECT_NEAR(Display_ScrollX, 300, 1);
  EXPECT_NEAR(Display_ScrollY, 200, 1);
  // The wheel over the display: a notch is a slider step (100 % to 200 %) about the pointer, here
  // the display's middle; the mouse share may take the turn for itself.
  const int32_t mx = W().Image1->width() / 2, my = W().Image1->height() / 2;
  const double cx = ScreenToPictureX(mx), cy = ScreenToPictureY(my);
  SendWheel(W().Image1, 120);
  EXPECT_FLOAT_EQ(Display_Zoom, 2.0f);
  EXPECT_NEAR(ScreenToPictureX(mx), cx, 1.0);
  EXPECT_NEAR(ScreenToPictureY(my), cy, 1.0);
  SendWheel(W().Image1, -120);
  EXPECT_FLOAT_EQ(Display_Zoom, 1.0f);
  W().Image1->OnMouseWheel = [](TShiftState, int32_t, int32_t, int32_t, bool& Handled) { Handled = true; };
  SendWheel(W().Image1, 120);
  EXPECT_FLOAT_EQ(Display_Zoom, 1.0f);
}

TEST_F(DisplayWindowTest, ScrollBarsFollowTheZoom) {
  Open(1600, 1200);
  W().SetZoom(1);
  ASSERT_TRUE(W().Panel_Scrollbar1->isVisible());
  ASSERT_TRUE(W().Panel_Scrollbar2->isVisible());
  // Half the picture past either edge; the page is what the display shows.
  EXPECT_EQ(W().ScrollBar1->minimum(), -800);
  // The last position leaves half the picture of background past the right edge.
  EXPECT_EQ(W().ScrollBar1->maximum(), 2400 - Display_VisibleWidth + 1);
  EXPECT_EQ(W().ScrollBar2->minimum(), -600);
  EXPECT_EQ(W().ScrollBar1->pageStep(), Display_VisibleWidth);
  EXPECT_EQ(W().ScrollBar1->singleStep(), 32);
  const int32_t page1 = W().ScrollBar1->pageStep();
  W().SetZoom(2);
  EXPECT_NEAR(W().ScrollBar1->pageStep(), page1 / 2, 1);
  W().SetZoom(0.25);
  EXPECT_FALSE(W().Panel_Scrollbar1->isVisible());
  EXPECT_FALSE(W().Panel_Scrollbar2->isVisible());
  EXPECT_EQ(Display_ScrollX, 0);
  // Exactly as wide as the room: no horizontal bar (the test is strictly greater).
  Open(800, 100);
  EXPECT_FLOAT_EQ(Display_Zoom, 1.0f);
  EXPECT_FALSE(W().Panel_Scrollbar1->isVisible());
  Open(801, 100);
  W().SetZoom(1);
  EXPECT_TRUE(W().Panel_Scrollbar1->isVisible());
}

TEST_F(DisplayWindowTest, ThumbDragRedrawsOnlyPastOneAndAHalfSmallSteps) {
  Open(1600, 1200);
  W().SetZoom(1);
  W().Display_ScrollTo(100, 0);
  const int32_t step = W().ScrollBar1->singleStep();  // 32
  struct Case {
    TScrollCode Code;
    int32_t Delta;
    bool Moves;
  } cases[] = {{scTrack, step * 3 / 2, false}, {scTrack, step * 3 / 2 + 1, true}, {scEndScroll, 1, true}};
  for (const Case& c : cases) {
    W().Display_ScrollTo(100, 0);
    int32_t pos = 100 + c.Delta;
    W().ScrollBar1Scroll(W().ScrollBar1, c.Code, pos);
    EXPECT_EQ(Display_ScrollX, c.Moves ? pos : 100) << c.Delta;
  }
}

TEST_F(DisplayWindowTest, GridOfSizeZeroIsNeverDividedByAndDenseGridsAreSkipped) {
  CurProject = nullptr;
  Open(400, 300);
  CurProject->Opt_GridSize_X = 0;
  CurProject->Opt_GridSize_Y = -5;
  CurProject->Opt_Grid_Show = true;
  CurProject->Opt_Guides_Show = true;
  W().Env_InitProject(false);
  EXPECT_EQ(CurProject->Opt_GridSize_X, 1);
  EXPECT_EQ(CurProject->Opt_GridSize_Y, 1);
  // A zero set after the project was initialised is drawn as 1 (and too dense to draw when small).
  CurProject->Opt_GridSize_X = 0;
  for (double z : {0.05, 1.0, 4.0}) {
    W().SetZoom(z);
    EXPECT_FALSE(W().Image1->Picture().Empty());
  }
  // A 10-pixel grid at 100 % puts crosses on the picture.
  CurProject->Opt_GridSize_X = CurProject->Opt_GridSize_Y = 10;
  CurProject->Opt_Guides_Show = false;
  W().SetZoom(1);
  const int32_t gx = PictureToScreenX_Round(20), gy = PictureToScreenY_Round(20);
  EXPECT_NE(W().Image1->Picture().PixelColor(gx, gy), RGB(200, 100, 50));
  EXPECT_EQ(W().Image1->Picture().PixelColor(gx + 5, gy + 5), RGB(200, 100, 50));
}

TEST_F(DisplayWindowTest, RegionRecompositionMatchesAFullComposition) {
  Open(64, 48);
  AddLayer("one", Pattern32(40, 30, 1), {5, 4});
  AddLayer("two", Pattern32(30, 30, 2), {20, 10});
  AddLayer("three", Pattern32(20, 20, 3), {30, 20});
  WaitForBackgroundSaves();
  CurOutput->SetActiveLayer(2);
  CurOutput->SetBuilt(false);
  W().Display_Update(false, false);  // the cache now holds the picture up to layer 1
  // Layer 3 changes under a rectangle: only that part is recomposed.
  TZarvo_Output_Img_Layer* l3 = CurOutput->Img_Layer(3);
  const_cast<TBitmap*>(l3->Memory_PxBMP())->SetPixelColor(3, 3, RGB(1, 2, 3));
  W().Display_UpdateRect({33, 23, 34, 24});
  const std::vector<uint8_t> region = Bytes(*CurOutput->Proj_BMP());
  CurOutput->SetBuilt(false);
  W().Display_Update(false, false);
  EXPECT_EQ(region, Bytes(*CurOutput->Proj_BMP()));
}

TEST_F(DisplayWindowTest, TabCaptionStatusLineAndLayerLabel) {
  Open(640, 480);
  W().PageControl_Projects->addTab(QString());
  W().Env_SetCurrentProject_TabName("/x/holiday.jpg");
  EXPECT_EQ(W().PageControl_Projects->tabText(0).toStdString(), " holiday.jpg");
  W().Env_Refresh_FormCaption();
  // The caption alone, trimmed, so the platform does not append the name a second time.
  EXPECT_EQ(W().windowTitle().toStdString(), "Zarvo Lumigrafter v. 7.0.5");
  EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "Zarvo Lumigrafter v. 7.0.5");
  EXPECT_NE(W().StatusBar1_Panel0->text().toStdString().find(" bytes    640 X 480 DPI= "), std::string::npos);

  W().Env_Layers_ShowLayerName();
  EXPECT_EQ(W().Label_layer->text().toStdString(), "Background");
  EXPECT_FALSE(W().Label_layer->font().italic());
  const int32_t idx = AddLayer("a layer with a long name", Pattern32(4, 4, 1));
  CurOutput->SetActiveLayer(idx);
  W().Env_Layers_ShowLayerName();
  EXPECT_EQ(W().Label_layer->text().toStdString(), "a layer with..");
  Env_SetTextLayerMode(true);
  W().Env_Layers_ShowLayerName();
  EXPECT_EQ(W().Label_layer->text().toStdString(), "[No Text]");
  EXPECT_TRUE(W().Label_layer->font().italic());
  EXPECT_FALSE(W().ToolButton_ShowLayer_Img->isChecked());
  Env_SetTextLayerMode(false);
}

TEST_F(DisplayWindowTest, RulersFollowTheUnitAndTheScroll) {
  Open(1600, 1200);
  W().Rulers1->trigger();
  EXPECT_TRUE(W().Panel_RulerBox1->isVisible());
  EXPECT_EQ(W().Panel_Horz_ScrollAndRuler->height(),
            Display_RulerThickness + (W().Panel_Scrollbar1->isVisible() ? Display_ScrollBarThickness : 0));
  W().SetZoom(1);
  W().Display_ScrollTo(120, 0);
  // Pixels: labels every 50 (the picture is large for its zoom), ticks every 10.
  EXPECT_EQ(W().RulerBox_X->LabelFrequency(), 50);
  EXPECT_EQ(W().RulerBox_X->Frequency(), 10);
  EXPECT_EQ(W().RulerBox_X->ViewPosition(), 120);
  CurProject->userxpixperinch = 100;
  W().Pixels1Click(W().Inch1);
  EXPECT_EQ(Display_RulerUnit, 1);
  EXPECT_DOUBLE_EQ(W().RulerBox_X->DotsPerUnit(), 100);
  EXPECT_DOUBLE_EQ(W().RulerBox_X->ViewPosition(), 1.2);
  W().Pixels1Click(W().Pixels1);
  W().Rulers1->trigger();
  EXPECT_FALSE(W().Panel_RulerBox1->isVisible());
}

}  // namespace

namespace {

// A layered picture with rulers, grid, a selection and the move tool's grips, drawn in the window;
// with ZL_DISPLAY_SCREENSHOT set (display_screenshot.sh) the window's picture is saved there.
TEST_F(DisplayWindowTest, LayeredProjectWithRulersGridAndSelectionIsDrawn) {
  w_->resize(1200, 800);
  NewProject(1400, 900, RGB(0, 0, 0));
  TBitmap* back = CurOutput->Back_BMP();
  for (int32_t y = 0; y < back->Height(); ++y) {
    auto* p = static_cast<uint8_t*>(back->ScanLine(y));
    for (int32_t x = 0; x < back->Width(); ++x, p += 3) {
      p[0] = static_cast<uint8_t>(120 + y * 120 / 900);  // blue rises downwards
      p[1] = static_cast<uint8_t>(60 + x * 100 / 1400);
      p[2] = static_cast<uint8_t>(40 + (x + y) * 60 / 2300);
    }
  }
  InitialBitmap_Save(*back, 0);
  WorkArea = {0, 0, 1400, 900};
  // Three layers: an opaque red card, a half-transparent yellow disc, a green band with soft alpha.
  auto card = std::make_shared<TBitmap>();
  card->SetPixelFormat(pf32bit);
  card->SetSize(360, 240);
  Fill(*card, RGB(200, 40, 40));
  auto disc = std::make_shared<TBitmap>();
  disc->SetPixelFormat(pf32bit);
  disc->SetSize(300, 300);
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      const bool in = (x - 150) * (x - 150) + (y - 150) * (y - 150) < 140 * 140;
      SetPixel(*disc, x, y, RGB(250, 220, 30), in ? AlphaConst : AlphaNotConst);
    }
  auto band = std::make_shared<TBitmap>();
  band->SetPixelFormat(pf32bit);
  band->SetSize(900, 120);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 900; ++x) SetPixel(*band, x, y, RGB(40, 200, 90), static_cast<uint8_t>(x * 255 / 899));
  AddLayer("Red card", card, {120, 100});
  const int32_t discIdx = AddLayer("Yellow disc", disc, {380, 220});
  AddLayer("Green band", band, {250, 600});
  WaitForBackgroundSaves();
  CurOutput->Img_Layer(discIdx)->SetTransp(35);
  CurOutput->SetActiveLayer(discIdx);
  Output_InvalidateBuilt(Reb_AllImgLayers, -1, -1);
  // An elliptic selection.
  TBitmap maskBmp;
  maskBmp.SetPixelFormat(pf8bit);
  maskBmp.SetSize(1400, 900);
  for (int32_t y = 0; y < 900; ++y) {
    auto* p = static_cast<uint8_t*>(maskBmp.ScanLine(y));
    for (int32_t x = 0; x < 1400; ++x)
      p[x] = (x - 900) * (x - 900) * 4 + (y - 350) * (y - 350) * 9 < 250 * 250 * 4 ? 0 : 255;
  }
  SelectionMask->SetMaskBMP(&maskBmp, false, true);
  SelectionMask->Active = true;

  CurProject->Opt_Grid_Show = true;
  CurProject->Opt_GridSize_X = CurProject->Opt_GridSize_Y = 50;
  W().Env.CurrentToolMode = tmmovelayer;
  // The move tool reports the grip size the frame of the active layer shows.
  EditingTools_Create();
  struct ToolsGone {
    ~ToolsGone() { EditingTools_Free(); }
  } toolsGone;
  W().CurrentProject = CurProject;
  W().Env_InitProject(true);
  W().Rulers1->setChecked(true);
  W().Rulers1Click();
  W().SetZoom(1);
  W().DOZoomlocally(1, 640, 400, false);
  QApplication::processEvents();
  W().Timer_SelectionsTimer(nullptr);  // one step of the marching outline
  const QImage shot = W().grab().toImage();

  ASSERT_FALSE(SelectionOutline.empty());
  EXPECT_TRUE(W().RulerBox_X->isVisible());
  EXPECT_TRUE(W().RulerBox_Y->isVisible());
  EXPECT_TRUE(W().ScrollBar1->isVisible());
  EXPECT_TRUE(W().ScrollBar2->isVisible());
  // The red card, composed and zoomed, shows through the display.
  const QPoint card00 = W().Image1->mapTo(&W(), QPoint(PictureToScreenX_Round(225), PictureToScreenY_Round(175)));
  const QColor c = shot.pixelColor(card00);
  EXPECT_GT(c.red(), 150);
  EXPECT_LT(c.green(), 80);
  if (const char* out = std::getenv("ZL_DISPLAY_SCREENSHOT")) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(out)));
  }
}

}  // namespace

namespace {

// A change inside one rectangle redraws only its screen part: the result equals a full drawing at
// every kind of zoom, scrolled or centred.
TEST(DisplayDrawing, PartialRedrawMatchesAFullOne) {
  DisplayStateGuard g;
  auto pic = Bmp24(300, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) pic->SetPixelColor(x, y, RGB(uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y)));
  struct Case {
    float Zoom;
    int32_t ScrollX, ScrollY, OriginX, OriginY;
    TRect PictureRect;
    int32_t VisW, VisH;
  } cases[] = {
      {1.0f, 0, 0, 10, 5, {10, 5, 309, 204}, 300, 200},
      {0.37f, 0, 0, 3, 2, {3, 2, 3 + 111 - 1, 2 + 74 - 1}, 300, 200},
      {0.05f, 0, 0, 0, 0, {0, 0, 14, 9}, 300, 200},
      {3.0f, 40, 30, 0, 0, {0, 0, 319, 239}, 107, 80},
      {0.5f, 17, 9, 0, 0, {0, 0, 99, 79}, 200, 160},
  };
  const TRect change{120, 60, 161, 97};
  for (const Case& c : cases) {
    Display_Zoom = c.Zoom;
    Display_ScrollX = c.ScrollX;
    Display_ScrollY = c.ScrollY;
    Display_OriginX = c.OriginX;
    Display_OriginY = c.OriginY;
    Display_PictureRect = c.PictureRect;
    Display_VisibleWidth = c.VisW;
    Display_VisibleHeight = c.VisH;
    auto screen = Bmp24(320, 240), full = Bmp24(320, 240);
    TZarvo_ViewCache cache;
    cache.Draw(*screen, *pic, RGB(9, 9, 9), nullptr);
    for (int y = change.Top; y <= change.Bottom; ++y)
      for (int x = change.Left; x <= change.Right; ++x) pic->SetPixelColor(x, y, RGB(uint8_t(x), 250, uint8_t(y)));
    cache.Draw(*screen, *pic, RGB(9, 9, 9), &change);
    TZarvo_ViewCache fresh;
    fresh.Draw(*full, *pic, RGB(9, 9, 9), nullptr);
    EXPECT_EQ(EditorOpsEnv::Bytes(*screen), EditorOpsEnv::Bytes(*full)) << c.Zoom;
    // Put the picture back for the next case.
    for (int y = change.Top; y <= change.Bottom; ++y)
      for (int x = change.Left; x <= change.Right; ++x) pic->SetPixelColor(x, y, RGB(uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y)));
  }
}

}  // namespace
