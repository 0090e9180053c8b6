/*
 * Tests the resize dialog and the calculations behind it: method choice, canvas anchors, printed
 * sizes and size limits. The logic tests call the functions directly, while the dialog tests open
 * the form by menu command, type into its edits and press Apply or Cancel. They then read the
 * picture, layers, work area, mask and resolution of the project. A table of large pictures runs
 * one common test, which checks both what the edits show and what is left afterwards.
 */
#include <QCheckBox>

#include <cmath>
#include <functional>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "DialogsTestEnv.h"
#include "ui/dialogs/FrmResize.h"
#include "ui/dialogs/PictureLimits.h"
#include "ui/dialogs/ResizeRescaleLogic.h"
#include "imaging/core/PxUtils.h"

TEST(ResizeRescaleLogic, SuggestedMethods) {
  struct Case {
    int W0, H0, W, H, Expected;
  };
  // A factor of 1.6 separates the two enlargement methods: 1500 stays below 1600 and gets Lanczos.
  // When shrinking, 3000 / 1501 is about 2, under 2.5, so the fourth case gets Bicubic.
  const Case cases[] = {
      {1000, 800, 2000, 1600, rm_ZLQualityEnlargement},  // 2000 > 1600
      {1000, 800, 1500, 1200, rm_Lanczos},
      {3000, 2000, 1000, 700, rm_Lanczos},  // 3000 / 1001 > 2.5
      {3000, 2000, 1500, 1000, rm_Bicubic},
      {3000, 2000, 3000, 1000, rm_Mitchell},  // one side kept: the method stays
  };
  // The last argument is the method in use, which comes back only when a side is unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(ResizeRescale_SuggestMethod(c.W0, c.H0, c.W, c.H, rm_Mitchell), c.Expected) << c.W << "x" << c.H;
}

TEST(ResizeRescaleLogic, CanvasShiftsAndSizesByAnchor) {
  struct Case {
    // The mode names the side where space is added. With fbm_topleft the old picture moves by the
    // full 5 and 3, with fbm_bottomright it stays at 0, 0, and fbm_center halves both to 2 and 1.
    // The four plain sides change a single dimension.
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
    // The bitmap is resized in place; the returned shift says where the old pixel 0, 0 now lies.
    const TPoint s = ResizeRescale_CropResize(b, 15, 9, c.Mode, clWhite);
    SCOPED_TRACE(static_cast<int>(c.Mode));
    EXPECT_EQ(s.X, c.sx);
    EXPECT_EQ(s.Y, c.sy);
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    // Old first and last pixels are both looked up through the shift, so a wrong offset or a cut
    // edge would show.
    EXPECT_EQ(b.PixelColor(s.X + 9, s.Y + 5), RGB(9, 5, 7));
    EXPECT_EQ(b.PixelColor(s.X, s.Y), RGB(0, 0, 7));
    if (c.w > 10) {
      // New columns lie on the right when the shift is 0 and on the left otherwise, so the column
      // tested is always a new one.
      EXPECT_EQ(b.PixelColor(s.X == 0 ? c.w - 1 : 0, 0), clWhite);
    }
  }
  // Shrinking toward the centre: halves cut toward zero.
  const TPoint s = ResizeRescale_CanvasShift(fbm_center, -5, -3);
  EXPECT_EQ(s.X, -2);
  EXPECT_EQ(s.Y, -1);
}

TEST(ResizeRescaleLogic, PrintedSizeTexts) {
  // The separator is a global setting, fixed here so that the expected texts do not depend on the
  // locale.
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
    // Set before the command runs, because the dialog takes the resolution it finds when it opens.
    CurProject->userxpixperinch = CurProject->userypixperinch = 150;
    Trigger(Command);
    // Trigger returns with this dialog still open, so the tests work on the form directly instead
    // of handing steps to a modal hook.
    return TopLevel<TFormResizeRescale>();
  }
public:
  // Public and static because the lambdas in the table of large pictures call it from outside the
  // fixture.
  static void Type(QSpinBox* S, int Value) {
    S->setFocus();
    // Selecting the old number first makes the typed digits replace it instead of joining it.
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
  // The percentage refers to the original 40 x 20, not to the 80 x 40 typed before, so 50 gives 20
  // x 10.
  Type(f->Edit3, 50);
  EXPECT_EQ(f->Edit1->value(), 20);
  EXPECT_EQ(f->Edit2->value(), 10);
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 20);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 10);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "This Project contains Layers, do you want to resize all layers accordingly too?");
  // The layer is halved with the picture: x from 10 to 5, y from 4 to 2 and width from 6 to 3.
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
  // Unlinked because 50 x 25 does not have the shape of 30 x 20.
  f->CheckBox1->setChecked(false);
  Type(f->Edit1, 50);
  Type(f->Edit2, 25);
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  const TBitmap& bg = *CurOutput->Back_BMP();
  // The top anchor ignores the typed width of 50; only the height grows, from 20 to 25.
  ASSERT_EQ(bg.Width(), 30);
  ASSERT_EQ(bg.Height(), 25);
  EXPECT_EQ(bg.PixelColor(0, 0), clWhite);
  // The five new rows lie on top, so old row 4 is found at row 9. The layer moves along, from y 3
  // to 8.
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
  // Both events are replaced by counters, so the test sees which one Apply fires.
  f->OnChildApplyChanges = [&](TObject*) { ++applied; };
  f->OnChangedResolution = [&](TObject*) { ++resolution; };
  f->PageControl2->setCurrentIndex(1);
  f->CB_Unit->setCurrentIndex(ru_cm);
  Type(f->Edit4, 300);
  // The typed resolution reaches the project at once, before Apply is pressed.
  EXPECT_EQ(CurProject->userxpixperinch, 300);
  PxSetDecimalSeparator('.');
  // 30 / 300 of an inch is 0.254 cm and 20 / 300 is about 0.169 cm, shown with two decimals.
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
  // The 72 was already in the project, so Cancel has to write back the 300 that was there when the
  // dialog opened.
  EXPECT_EQ(CurProject->userxpixperinch, 300);
  EXPECT_EQ(CurProject->userypixperinch, 300);
}

TEST_F(ResizeDialogTest, EditRangesAndSettingsKept) {
  TFormResizeRescale* f = Open("Modifica1", 30, 20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Edit1->minimum(), 1);
  EXPECT_EQ(f->Edit3->maximum(), 10000);
  EXPECT_EQ(f->Edit4->minimum(), 10);
  EXPECT_EQ(f->Edit4->maximum(), 1000);
  // The anchor and the method are kept even though the dialog is cancelled, and they carry over to
  // the canvas command.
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

TEST(ResizeRescaleLogic, LimitsKeepBothSidesWithinThePictureLimits) {
  // Whatever the ratio, the largest linked side and percentage give a picture within the limits,
  // and one step more would not.
  struct Case {
    int W0, H0;
  };
  for (const Case& c : {Case{30, 20}, Case{12000, 3000}, Case{8000, 6000}, Case{40000, 10}, Case{1, 30000}}) {
    SCOPED_TRACE(std::to_string(c.W0) + "x" + std::to_string(c.H0));
    // For 8000 x 6000 the answer is 18918: its linked height 14188 gives 268,408,584 pixels, just
    // under 2^28. One more, 18919 x 14189, gives 268,441,691 and is over.
    const int w = ResizeRescale_MaxLinkedSide(c.W0, c.H0);
    EXPECT_TRUE(Picture_SizeAllowed(w, ResizeRescale_LinkedSide(w, c.W0, c.H0), c.W0, c.H0));
    EXPECT_FALSE(Picture_SizeAllowed(w + 1, ResizeRescale_LinkedSide(w + 1, c.W0, c.H0), c.W0, c.H0));
    // A picture already beyond the limits, such as 40000 x 10, may keep its size, so the limit
    // never falls below the present width.
    EXPECT_GE(w, c.W0);
    const int p = ResizeRescale_MaxPercent(c.W0, c.H0);
    EXPECT_GE(p, 100);
    // Each side is rounded on its own before the check, as whole pixels are what the limits apply
    // to.
    auto at = [&](int P) {
      return Picture_SizeAllowed(std::lround(c.W0 * P / 100.0), std::lround(c.H0 * P / 100.0), c.W0, c.H0);
    };
    EXPECT_TRUE(at(p));
    // 10000 is the highest percentage on offer, so there is no next step to refuse there.
    if (p < 10000) EXPECT_FALSE(at(p + 1));
  }
  // 8000 x 6000: no more than 2^28 pixels, so 236 % (18880 x 14160) and no further.
  EXPECT_EQ(ResizeRescale_MaxPercent(8000, 6000), 236);
}

// Rescale Project on large pictures, through the dialog's controls: the size it gives keeps the
// picture's shape, or is refused and the picture stays as it was.
struct TLargeRescaleCase {
  const char* Name;
  int W0, H0;
  // The user's steps, run once the dialog is open and the resampling method is set to none.
  std::function<void(TFormResizeRescale*)> Do;
  int EditW, EditH;  // what the width and height edits show then
  bool Kept;         // a typed value was brought back to the largest allowed, with a note
  bool Apply;        // "Apply", else "Cancel" (a refused size leaves nothing worth applying)
  int W, H;          // the picture afterwards
  int Resolution;    // the project's resolution afterwards
};

class LargeRescaleTest : public ResizeDialogTest, public ::testing::WithParamInterface<TLargeRescaleCase> {};

// Lets the test framework print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const TLargeRescaleCase& C, std::ostream* Os) { *Os << C.Name; }

const TLargeRescaleCase kLargeRescales[] = {
    {"PanoramaHalfWithTheRatioKept", 12000, 3000, [](TFormResizeRescale* f) { ResizeDialogTest::Type(f->Edit3, 50); },
     6000, 1500, false, true, 6000, 1500, 150},
    {"PanoramaOkUntouched", 12000, 3000, [](TFormResizeRescale*) {}, 12000, 3000, false, true, 12000, 3000, 150},
    {"PanoramaOnlyTheResolution", 12000, 3000,
     [](TFormResizeRescale* f) {
       // The resolution is edited on the second inner tab; typing there leaves the pixel size
       // alone, so only the last column differs from an untouched picture.
       f->PageControl2->setCurrentIndex(1);
       ResizeDialogTest::Type(f->Edit4, 300);
     },
     12000, 3000, false, true, 12000, 3000, 300},
    {"PanoramaWidthTyped", 12000, 3000, [](TFormResizeRescale* f) { ResizeDialogTest::Type(f->Edit1, 10000); }, 10000,
     2500, false, true, 10000, 2500, 150},
    {"PhotoAt140Percent", 8000, 6000, [](TFormResizeRescale* f) { ResizeDialogTest::Type(f->Edit3, 140); }, 11200, 8400,
     false, true, 11200, 8400, 150},
    // Past the limits the typed value is brought back to the largest one allowed, shown before
    // "Apply" with a note, both sides at the same scale (236 %: no more than 2^28 pixels).
    {"PhotoAt500PercentKeptAtTheLimit", 8000, 6000, [](TFormResizeRescale* f) { ResizeDialogTest::Type(f->Edit3, 500); },
     18880, 14160, true, false, 8000, 6000, 150},
    {"PhotoWidthPastTheLimitKeptAtTheLimit", 8000, 6000,
     [](TFormResizeRescale* f) { ResizeDialogTest::Type(f->Edit1, 30000); }, 18918, 14188, true, false, 8000, 6000, 150},
    {"WiderThanTheLimitsOkUntouched", 40000, 10, [](TFormResizeRescale*) {}, 40000, 10, false, true, 40000, 10, 150},
    // A height of three digits on a picture 500 high: never cut to its first two.
    {"WiderThanTheLimitsHeightPastItsOwn", 33000, 500, [](TFormResizeRescale* f) { ResizeDialogTest::Type(f->Edit2, 600); },
     33000, 500, true, false, 33000, 500, 150},
    {"WiderThanTheLimitsHalfHeight", 33000, 500, [](TFormResizeRescale* f) { ResizeDialogTest::Type(f->Edit2, 250); },
     16500, 250, false, true, 16500, 250, 150},
    // Without the ratio: a width of five digits past the limit is brought back to the limit alone.
    {"PhotoFreeWidthPastTheLimit", 8000, 6000,
     [](TFormResizeRescale* f) {
       // Space unticks the ratio box, so the height stays at 6000 while the width is cut back on
       // its own.
       f->CheckBox1->setFocus();
       QTest::keyClick(f->CheckBox1, Qt::Key_Space);
       ResizeDialogTest::Type(f->Edit1, 40000);
     },
     kPictureMaxSide, 6000, true, false, 8000, 6000, 150},
};

TEST_P(LargeRescaleTest, KeepsTheShapeOrRefuses) {
  const TLargeRescaleCase& c = GetParam();
  // One flat colour keeps the pixel checks valid at any scale, since resizing cannot change it.
  constexpr TColor kColor = RGB(40, 120, 200);
  NewProject(c.W0, c.H0, kColor);
  CurProject->userxpixperinch = CurProject->userypixperinch = 150;
  Trigger("Modifica1");
  TFormResizeRescale* f = TopLevel<TFormResizeRescale>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Edit1->value(), c.W0);
  EXPECT_EQ(f->Edit2->value(), c.H0);
  ASSERT_TRUE(f->CheckBox1->isChecked());
  EXPECT_TRUE(f->Label_Limit->text().isEmpty());
  // The plain resize keeps the test quick; which method resamples does not matter here.
  f->CheckBox_SuggestResample->setFocus();
  if (f->CheckBox_SuggestResample->isChecked()) QTest::keyClick(f->CheckBox_SuggestResample, Qt::Key_Space);
  ASSERT_FALSE(f->CheckBox_SuggestResample->isChecked());
  f->Combo_Resample->setFocus();
  QTest::keyClick(f->Combo_Resample, Qt::Key_Home);
  ASSERT_EQ(f->Combo_Resample->currentIndex(), rm_None);
  c.Do(f);
  EXPECT_EQ(f->Edit1->value(), c.EditW);
  EXPECT_EQ(f->Edit2->value(), c.EditH);
  // A spin box can display text that differs from its value while typing, so both are compared.
  EXPECT_EQ(f->Edit1->text().toInt(), c.EditW) << "the box shows another value than it holds";
  EXPECT_EQ(f->Edit2->text().toInt(), c.EditH) << "the box shows another value than it holds";
  EXPECT_EQ(!f->Label_Limit->text().isEmpty(), c.Kept) << f->Label_Limit->text().toStdString();
  // Only the beginning is compared, as the note may go on after the common message.
  if (c.Kept) EXPECT_TRUE(f->Label_Limit->text().startsWith(QString::fromStdString(Picture_TooLargeText())));
  QTest::mouseClick(c.Apply ? f->BitBtn1 : f->BitBtn2, Qt::LeftButton);
  EXPECT_TRUE(TopLevel<TFormResizeRescale>() == nullptr);
  const TBitmap& bg = *CurOutput->Back_BMP();
  ASSERT_EQ(bg.Width(), c.W);
  ASSERT_EQ(bg.Height(), c.H);
  // Opposite corners and the centre show that the picture is filled out to its last row and
  // column.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.W - 1, c.H - 1}, std::pair{c.W / 2, c.H / 2}})
    EXPECT_EQ(bg.PixelColor(x, y), kColor) << x << "," << y;
  EXPECT_EQ(CurProject->userxpixperinch, c.Resolution);
  EXPECT_EQ(CurProject->userypixperinch, c.Resolution);
  // The streamed text is evaluated only when the check fails, which means the list has an entry,
  // so front() is never called on an empty one.
  EXPECT_TRUE(asked_.empty()) << asked_.front();
}

// The framework accepts only letters, digits and underscores in these names and needs them to be
// unique, which the Name column has to respect.
INSTANTIATE_TEST_SUITE_P(Pictures, LargeRescaleTest, ::testing::ValuesIn(kLargeRescales),
                         [](const ::testing::TestParamInfo<TLargeRescaleCase>& I) { return std::string(I.param.Name); });

TEST_F(ResizeDialogTest, WidthAndHeightTypedApartPastTheLimitsAreRefusedWithAMessage) {
  TFormResizeRescale* f = Open("Modifica1", 30, 20);
  ASSERT_NE(f, nullptr);
  f->CheckBox1->setFocus();
  QTest::keyClick(f->CheckBox1, Qt::Key_Space);
  ASSERT_FALSE(f->CheckBox1->isChecked());
  // With the ratio off, neither edit corrects the other, so the pair is judged at Apply: 30000 x
  // 30000 is 900 million pixels, far above 2^28.
  Type(f->Edit1, 30000);
  Type(f->Edit2, 30000);
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], Picture_TooLargeText());
  // A refusal leaves the picture untouched and the dialog open, so the user can type another size.
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 30);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 20);
  EXPECT_TRUE(TopLevel<TFormResizeRescale>() != nullptr) << "the dialog closed: the size cannot be corrected";
  f->close();
}
