#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "DialogsTestEnv.h"
#include "ui/dialogs/FrmResize.h"
#include "ui/dialogs/ResizeRescaleLogic.h"
#include "imaging/core/PxUtils.h"

TEST(ResizeRescaleLogic, SuggestedMethods) {
  struct Case {
    int W0, H0, W, H, Expected;
  };
  const Case cases[] = {
      {1000, 800, 2000, 1600, rm_ZLQualityEnlargement},  // 2000 > 1600
      {1000, 800, 1500, 1200, rm_Lanczos},
      {3000, 2000, 1000, 700, rm_Lanczos},  // 3000 / 1001 > 2.5
      {3000, 2000, 1500, 1000, rm_Bicubic},
      {3000, 2000, 3000, 1000, rm_Mitchell},  // one side kept: the method stays
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResizeRescale_SuggestMethod(c.W0, c.H0, c.W, c.H, rm_Mitchell), c.Expected) << c.W << "x" << c.H;
}

TEST(ResizeRescaleLogic, CanvasShiftsAndSizesByAnchor) {
  struct Case {
    TFrameButtons_mode Mode;
    int sx, sy, w, h;
  };
  // From 10 x 6 to 15 x 9: dx 5, dy 3.
  const Case cases[] = {{fbm_topleft, 5, 3, 15, 9},  {fbm_topright, 0, 3, 15, 9}, {fbm_center, 2, 1, 15, 9},
                        {fbm_bottomleft, 5, 0, 15, 9}, {fbm_bottomright, 0, 0, 15, 9}, {fbm_top, 0, 3, 10, 9},
                        {fbm_bottom, 0, 0, 10, 9},    {fbm_right, 0, 0, 15, 6},     {fbm_left, 5, 0, 15, 6}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(10, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) b.SetPixelColor(x, y, RGB(x, y, 7));
    const TPoint s = ResizeRescale_CropResize(b, 15, 9, c.Mode, clWhite);
    SCOPED_TRACE(static_cast<int>(c.Mode));
    EXPECT_EQ(s.X, c.sx);
    EXPECT_EQ(s.Y, c.sy);
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    EXPECT_EQ(b.PixelColor(s.X + 9, s.Y + 5), RGB(9, 5, 7));
    EXPECT_EQ(b.PixelColor(s.X, s.Y), RGB(0, 0, 7));
    if (c.w > 10) {
      EXPECT_EQ(b.PixelColor(s.X == 0 ? c.w - 1 : 0, 0), clWhite);
    }
  }
  // Shrinking toward the centre: halves cut toward zero.
  const TPoint s = ResizeRescale_CanvasShift(fbm_center, -5, -3);
  EXPECT_EQ(s.X, -2);
  EXPECT_EQ(s.Y, -1);
}

TEST(ResizeRescaleLogic, PrintedSizeTexts) {
  PxSetDecimalSeparator('.');
  EXPECT_EQ(ResizeRescale_PrintedSize(300, 150, 300, 300, ru_mm), "25.4 x 12.7 mm");
  EXPECT_EQ(ResizeRescale_PrintedSize(300, 150, 300, 300, ru_cm), "2.54 x 1.27 cm");
  EXPECT_EQ(ResizeRescale_PrintedSize(300, 150, 300, 100, ru_inches), "1.00 x 1.50 \"");
  EXPECT_EQ(ResizeRescale_PrintedSize(3, 3, 0, -5, ru_inches), "3.00 x 3.00 \"");  // resolution taken as 1
  EXPECT_EQ(ResizeRescale_FromUnit(2.54, 300, ru_cm), 300);
  EXPECT_EQ(ResizeRescale_FromUnit(25.4, 150, ru_mm), 150);
}

class ResizeDialogTest : public DialogsTestEnv {
protected:
  TFormResizeRescale* Open(const char* Command, int W, int H) {
    NewProject(W, H);
    CurProject->userxpixperinch = CurProject->userypixperinch = 150;
    Trigger(Command);
    return TopLevel<TFormResizeRescale>();
  }
  static void Type(QSpinBox* S, int Value) {
    S->setFocus();
    S->selectAll();
    QTest::keyClicks(S, QString::number(Value));
  }
};

TEST_F(ResizeDialogTest, TypedSizeSuggestsAndRescalesWithTheLayers) {
  TFormResizeRescale* f = Open("Modifica1", 40, 20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->PageControl1->currentIndex(), 0);
  EXPECT_EQ(f->Edit1->value(), 40);
  AddLayer(10, 4, 6, 4);
  Type(f->Edit1, 80);
  EXPECT_EQ(f->Edit2->value(), 40);  // aspect kept
  EXPECT_EQ(f->Edit3->value(), 200);
  EXPECT_EQ(f->Combo_Resample->currentText(), QStringLiteral("ZL Quality Enlargement"));
  Type(f->Edit3, 50);
  EXPECT_EQ(f->Edit1->value(), 20);
  EXPECT_EQ(f->Edit2->value(), 10);
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 20);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 10);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "This Project contains Layers, do you want to resize all layers accordingly too?");
  EXPECT_EQ(CurOutput->Img_Layer(1)->x(), 5);
  EXPECT_EQ(CurOutput->Img_Layer(1)->y(), 2);
  EXPECT_EQ(CurOutput->Img_Layer(1)->w(), 3);
  EXPECT_TRUE(TopLevel<TFormResizeRescale>() == nullptr);
  EXPECT_TRUE(W->isEnabled());
}

TEST_F(ResizeDialogTest, CanvasWithTheTopAnchorChangesOnlyTheHeightAndMovesLayers) {
  TFormResizeRescale* f = Open("ResizeCanvas1", 30, 20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->PageControl1->currentIndex(), 1);
  AddLayer(2, 3, 4, 4);
  QTest::mouseClick(f->Framebuttons1->SpeedButton_T, Qt::LeftButton);
  f->CheckBox1->setChecked(false);
  Type(f->Edit1, 50);
  Type(f->Edit2, 25);
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  const TBitmap& bg = *CurOutput->Back_BMP();
  ASSERT_EQ(bg.Width(), 30);
  ASSERT_EQ(bg.Height(), 25);
  EXPECT_EQ(bg.PixelColor(0, 0), clWhite);
  EXPECT_EQ(bg.PixelColor(7, 5 + 4), PatternColor(7, 4));
  EXPECT_EQ(CurOutput->Img_Layer(1)->y(), 8);
  EXPECT_EQ(CurOutput->Img_Layer(1)->x(), 2);
  EXPECT_EQ(WorkArea.Bottom, 25);
  // One undo takes the canvas back, with the layer's place and a work area and mask of the whole
  // picture.
  WaitForBackgroundSaves();
  Project_Undo(CurProject->Undo_Idx);
  WaitForBackgroundSaves();
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 20);
  EXPECT_EQ(CurOutput->Img_Layer(1)->y(), 3);
  EXPECT_EQ(WorkArea.Left, 0);
  EXPECT_EQ(WorkArea.Top, 0);
  EXPECT_EQ(WorkArea.Right, 30);
  EXPECT_EQ(WorkArea.Bottom, 20);
  EXPECT_EQ(SelectionMask->BMP()->Height(), 20);
  // Redo brings the larger canvas and its work area back.
  Project_Redo(CurProject->Undo_Idx);
  WaitForBackgroundSaves();
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 25);
  EXPECT_EQ(CurOutput->Img_Layer(1)->y(), 8);
  EXPECT_EQ(WorkArea.Bottom, 25);
  EXPECT_EQ(SelectionMask->BMP()->Height(), 25);
}

TEST_F(ResizeDialogTest, ResolutionOnlyFiresOnlyTheResolutionEventAndCancelRestores) {
  TFormResizeRescale* f = Open("Modifica1", 30, 20);
  ASSERT_NE(f, nullptr);
  int applied = 0, resolution = 0;
  f->OnChildApplyChanges = [&](TObject*) { ++applied; };
  f->OnChangedResolution = [&](TObject*) { ++resolution; };
  f->PageControl2->setCurrentIndex(1);
  f->CB_Unit->setCurrentIndex(ru_cm);
  Type(f->Edit4, 300);
  EXPECT_EQ(CurProject->userxpixperinch, 300);
  PxSetDecimalSeparator('.');
  EXPECT_EQ(f->Lab_RealSizemm->text(), QStringLiteral("0.25 x 0.17 cm"));
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(resolution, 1);
  EXPECT_EQ(CurProject->userypixperinch, 300);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 30);

  Trigger("Modifica1");
  f = TopLevel<TFormResizeRescale>();
  ASSERT_NE(f, nullptr);
  Type(f->Edit4, 72);
  EXPECT_EQ(CurProject->userxpixperinch, 72);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(CurProject->userxpixperinch, 300);
  EXPECT_EQ(CurProject->userypixperinch, 300);
}

TEST_F(ResizeDialogTest, EditRangesAndSettingsKept) {
  TFormResizeRescale* f = Open("Modifica1", 30, 20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Edit1->maximum(), 9000);
  EXPECT_EQ(f->Edit1->minimum(), 1);
  EXPECT_EQ(f->Edit3->maximum(), 10000);
  EXPECT_EQ(f->Edit4->minimum(), 10);
  EXPECT_EQ(f->Edit4->maximum(), 1000);
  QTest::mouseClick(f->Framebuttons1->SpeedButton_BR, Qt::LeftButton);
  f->Combo_Resample->setCurrentIndex(rm_Bell);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  Trigger("ResizeCanvas1");
  f = TopLevel<TFormResizeRescale>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Framebuttons1->mode(), fbm_bottomright);
  EXPECT_EQ(f->Combo_Resample->currentIndex(), rm_Bell);
  f->close();
}
