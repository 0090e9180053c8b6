// The main window's own shape, deform and object-stamp routines through the display's mouse
// handlers.
#include <QComboBox>
#include <cmath>

#include "CheckCombo.h"
#include "MouseTestEnv.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "imaging/core/ProgramRandom.h"

namespace {

using ShapeTools = MouseTestEnv;

// The top byte is masked off so that the result compares equal to a plain RGB value.
TColor At(int32_t x, int32_t y) { return CurOutput->Back_BMP()->PixelColor(x, y) & 0xFFFFFF; }

// Gives neighbouring pixels different colours, because shifting pixels in a plain picture would
// leave no visible change. The pixels are written directly, so the built output has to be
// invalidated afterwards.
void Patterned() {
  TBitmap& bg = *CurOutput->Back_BMP();
  for (int32_t y = 0; y < bg.Height(); ++y)
    for (int32_t x = 0; x < bg.Width(); ++x) bg.SetPixelColor(x, y, RGB(uint8_t(x * 4), uint8_t(y * 6), uint8_t((x ^ y) * 8)));
  Output_InvalidateBuilt(Reb_All, -1, -1);
}

TEST_F(ShapeTools, AFilledRectangleIsPaintedInsideItsBoundsOnly) {
  W->Env_SetCurrentEditMode(emColor);
  PaintColor = RGB(200, 0, 0);
  W->LoadTool(tmRect);
  W->Display_Update(true, false);
  const int32_t undo = CurProject->Undo_Idx;
  Press(TPoint{10, 8});
  HoldAt(TPoint{30, 25});
  Release(TPoint{30, 25});
  EXPECT_EQ(At(20, 15), RGB(200, 0, 0));
  EXPECT_EQ(At(12, 10), RGB(200, 0, 0));
  EXPECT_EQ(At(45, 32), RGB(255, 255, 255));
  EXPECT_EQ(At(5, 5), RGB(255, 255, 255));
  // Press, hold and release together make up a single undo step.
  EXPECT_EQ(CurProject->Undo_Idx, undo + 1);
}

TEST_F(ShapeTools, SelectionShapesNeedADragAndALassoNeedsTwoPoints) {
  W->LoadTool(tmGeomSelectRect);
  // Starts without a selection, so the click below can be seen to create none.
  SelectionMask->Active = false;
  Press(TPoint{20, 20});
  Release(TPoint{20, 20});
  EXPECT_FALSE(SelectionMask->Active) << "a click without a drag selects nothing";
  Press(TPoint{10, 10});
  HoldAt(TPoint{30, 20});
  Release(TPoint{30, 20});
  ASSERT_TRUE(SelectionMask->Active);
  EXPECT_TRUE(SelectionMask->Data(20, 15));
  EXPECT_FALSE(SelectionMask->Data(40, 30));
  // A lasso released where it was pressed keeps the selection as it was.
  W->LoadTool(tmSelectbyLasso);
  // The point lies outside the rectangle selected before, so both a lost selection and an added
  // point would show.
  Press(TPoint{45, 30});
  Release(TPoint{45, 30});
  EXPECT_TRUE(SelectionMask->Data(20, 15));
  EXPECT_FALSE(SelectionMask->Data(45, 30));
}

TEST_F(ShapeTools, ThePolygonSelectionHoldsThePointerOnTheDisplayUntilItEnds) {
  W->LoadTool(tmSelectbyPolygon);
  Press(TPoint{10, 10});
  // The first press only begins the polygon; the display keeps the mouse grabbed so that it also
  // receives events from outside its area.
  EXPECT_EQ(QWidget::mouseGrabber(), W->Image1);
  W->Env_ReleaseCursor();
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  Release(TPoint{10, 10});
  // No grab may outlast the test, so the cursor is released once more after the button event.
  W->Env_ReleaseCursor();
}

TEST_F(ShapeTools, TheDeformBrushReshapesThePictureAroundThePointer) {
  Patterned();
  W->Display_Update(true, false);
  TBitmap before;
  // The copy has to be taken after the pattern is drawn and before the press, as it is what the
  // result is compared with.
  before.Assign(*CurOutput->Back_BMP());
  W->LoadTool(tmDeform);
  const int32_t undo = CurProject->Undo_Idx;
  Press(TPoint{30, 20});
  HoldAt(TPoint{33, 21});
  Release(TPoint{33, 21});
  int32_t changed = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) changed += (CurOutput->Back_BMP()->PixelColor(x, y) & 0xFFFFFF) != (before.PixelColor(x, y) & 0xFFFFFF);
  // Counted over 60 x 40 = 2400 pixels; the threshold asks for a visible area of change without
  // fixing the brush's exact result.
  EXPECT_GT(changed, 50);
  EXPECT_EQ(CurProject->Undo_Idx, undo + 1);
}

// The object stamp's tools page with the size effect growing away from the original ("Decreasing").
struct StampPage {
  // Everything created here is a child of W, and W is a child of Parent, so Qt deletes the page
  // with the main window. The tool is handed no pointer to these controls, so the object names
  // must stay exactly as written.
  explicit StampPage(QWidget* Parent) : W(new QWidget(Parent)) {
    W->setObjectName(QStringLiteral("FormTools"));
    // The limits are set before the position because a slider ignores a position outside its
    // current range.
    auto slider = [this](const char* Name, int32_t Min, int32_t Max, int32_t Pos) {
      auto* s = new TLSlider(W);
      s->setObjectName(QString::fromLatin1(Name));
      s->SetMinValue(Min);
      s->SetMaxValue(Max);
      s->SetSliderPos(Pos);
    };
    slider("Slider_ObjectStamp_Size", 5, 200, 100);
    slider("Slider_ObjectStamp_Opacity", 0, 100, 100);
    slider("Slider_ObjectStamp_Step", 0, 200, 0);
    slider("Slider_ObjectStamp_Variation", 1, 100, 30);
    auto* mode = new QComboBox(W);
    mode->setObjectName(QStringLiteral("CB_ObjectStamp_FXMode"));
    mode->addItems({QStringLiteral("Random Value"), QStringLiteral("Decreasing"), QStringLiteral("Increasing")});
    mode->setCurrentIndex(1);
    FX = new TCheckedComboBox(W);
    FX->setObjectName(QStringLiteral("CheckedCombo_ObjectsFX"));
    TStringList items;
    for (const char* n : {"Hue", "Saturation", "Brightness", "Size", "Opacity", "Rotation"}) items.Add(n);
    FX->SetItems(items);
    // Wide enough for its text to hold the ticked item.
    W->resize(400, 300);
    FX->resize(380, 24);
    W->show();
    // Index 3 is "Size", the only effect switched on.
    FX->SetChecked(3, true);
  }
  QWidget* W;
  TCheckedComboBox* FX;
};

// Counts the red pixels of row y within 14 columns of cx, clipped to columns 0 to 59. On a row
// through the middle of a stamp this is the stamp's width. The colour limits leave room for
// slightly blended pixels.
int32_t RedRun(int32_t cx, int32_t y) {
  int32_t n = 0;
  // Half the distance between the two stamping points either side.
  for (int32_t x = std::max(0, cx - 14); x <= std::min(59, cx + 14); ++x) {
    const TColor c = At(x, y);
    n += GetRValue(c) > 200 && GetGValue(c) < 60;
  }
  return n;
}

TEST_F(ShapeTools, ObjectStampModeOneMakesEachStampSmallerUpToTheVariation) {
  TBitmap red;
  red.SetPixelFormat(pf24bit);
  red.SetSize(25, 25);
  red.Canvas()->Brush()->SetColor(RGB(255, 0, 0));
  red.Canvas()->FillRect(TRect{0, 0, 25, 25});
  Bitmap_AddAlpha(red, AlphaConst, 0, 0);
  // The object is stored under index -1, and the same index is used below to read it back.
  ObjectContainer->SetObject(-1, "red", red, TPoint{0, 0});
  StampPage page(W.get());
  // Without the tick there would be no size effect, and the widths below would say nothing about
  // it.
  ASSERT_TRUE(page.FX->GetChecked(3));
  W->LoadTool(tmObjectStamp);
  W->Display_Update(true, false);
  // Variation 30: the per-stamp step is Round((1.5 - 0.3) x 0.1 x 30) = 4, so the first stamp
  // is 96 % of the object, every later one at most 92 %.
  Press(TPoint{14, 20});
  HoldAt(TPoint{44, 20});
  Release(TPoint{44, 20});
  // 1.2 x 0.1 x 30 = 3.6, which rounds to 4 percent per stamp.
  EXPECT_EQ(W->Stroke_Stamp.Increment, 4);
  EXPECT_GT(W->Stroke_Stamp.Counter, 2);
  // The width is read from the container, since that stored bitmap is what the stamps are scaled
  // from. At a width of 25 the first stamp would be 24 pixels and the last at most 23.
  const int32_t w = ObjectContainer->GetObject(-1, true).Bmp->Width();
  EXPECT_EQ(RedRun(14, 20), std::lrint(w * 0.96));
  EXPECT_LE(RedRun(44, 20), std::lrint(w * 0.92));
  EXPECT_GE(RedRun(44, 20), std::lrint(w * 0.70)) << "never smaller than 100 - 30 percent";
}

}  // namespace
