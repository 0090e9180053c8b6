/*
 * Covers the size arithmetic behind the new picture dialog, then the dialog itself. The logic
 * tests feed requests and unit conversions straight to the functions and compare pixel sizes. The
 * dialog tests set the controls from a handler installed before the menu command is triggered,
 * then look at the project that results. Choices persist in the registry, so a test that needs the
 * defaults deletes the key first, while the second opening in the same test depends on what the
 * first one stored.
 */
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "DialogsTestEnv.h"
#include "editor/core/UReg.h"
#include "ui/dialogs/FrmNewProject.h"
#include "ui/dialogs/NewProjectLogic.h"

TEST(NewProjectLogic, FormatSizes) {
  struct Case {
    bool Predefined;
    int Format, Unit;
    double W, H;
    int Dpi, ExpW, ExpH, ExpRes;
  };
  // A4 is computed from 21 x 29.7 cm: 21 / 2.54 * 150 = 1240.2 and 29.7 / 2.54 * 150 = 1753.9. The
  // 30 cm in the format's text is rounded and would give 1772.
  const Case cases[] = {
      {true, 0, 0, 0, 0, 150, 1240, 1754, 150},     // A4 at 150 dpi
      {true, -1, 0, 0, 0, 150, 1240, 1754, 150},    // nothing chosen: A4
      {true, 9, 0, 0, 0, 100, 400, 600, 100},       // 4'' x 6''
      {true, 14, 0, 0, 0, 300, 468, 60, 72},        // banners take the screen's resolution
      {true, 21, 0, 0, 0, 300, 32, 32, 72},
      {false, -1, nu_Cm, 2.54, 5.08, 200, 200, 400, 200},
      {false, -1, nu_mm, 25.4, 10, 254, 254, 100, 254},
      {false, -1, nu_Inch, 2, 1.5, 100, 200, 150, 100},
      {false, -1, nu_Pixels, 640, 480, 300, 640, 480, 300},
  };
  for (const Case& c : cases) {
    TNewProject_Request r;
    r.Predefined = c.Predefined;
    r.Format = c.Format;
    r.Unit = c.Unit;
    r.Width = c.W;
    r.Height = c.H;
    r.Dpi = c.Dpi;
    // Differs from every Dpi in the table, so a result of 72 can only have come from the screen.
    r.ScreenDpi = 72;
    const TNewProject_Result s = NewProject_Size(r);
    EXPECT_EQ(s.Width, c.ExpW) << c.Format << "/" << c.Unit;
    EXPECT_EQ(s.Height, c.ExpH) << c.Format << "/" << c.Unit;
    EXPECT_EQ(s.Resolution, c.ExpRes) << c.Format << "/" << c.Unit;
  }
  EXPECT_STREQ(NewProject_Format(0).Text, "A4 Document  (21 cm  X 30 cm )");
  EXPECT_STREQ(NewProject_Format(21).Text, "Windows 32X32 Icon");
}

TEST(NewProjectLogic, UnitsRoundTripAndGuideMarks) {
  // 800 / 150 * 2.54 = 13.547, which is rounded to 13.55. On the way back 13.55 gives 800.2
  // pixels, rounded to 800, so the round trip loses nothing.
  EXPECT_DOUBLE_EQ(NewProject_ConvertValue(800, nu_Pixels, nu_Cm, 150), 13.55);
  EXPECT_DOUBLE_EQ(NewProject_ConvertValue(13.55, nu_Cm, nu_Pixels, 150), 800);
  EXPECT_DOUBLE_EQ(NewProject_ConvertValue(600, nu_Pixels, nu_Inch, 150), 4);
  EXPECT_DOUBLE_EQ(NewProject_ConvertValue(4, nu_Inch, nu_mm, 150), 101.6);

  TNewProject_Request r;
  r.Predefined = true;
  r.Format = 7;  // CD label: two circles around the centre
  r.Dpi = 100;
  r.Fill = RGB(10, 20, 30);
  TBitmap b;
  EXPECT_EQ(NewProject_Calculate(r, b), 100);
  EXPECT_EQ(b.Width(), 461);  // 11.7 cm
  EXPECT_EQ(b.PixelColor(0, 0), RGB(10, 20, 30));
  const int cx = b.Width() / 2, rad = 79;  // round(2 cm at 100 dpi)
  bool ring = false;
  // Searches two pixels either side of the computed radius, so the exact placing of the line does
  // not matter.
  for (int dx = -2; dx <= 2; ++dx) ring |= b.PixelColor(cx + rad + dx, b.Height() / 2) == RGB(210, 210, 210);
  EXPECT_TRUE(ring);
  // The centre itself must keep the fill colour, as the guide marks are outlines only.
  EXPECT_EQ(b.PixelColor(cx, b.Height() / 2), RGB(10, 20, 30));
}

class NewProjectDialogTest : public DialogsTestEnv {};

TEST_F(NewProjectDialogTest, OkMakesTheProjectAndUnitsRoundTrip) {
  // Drops stored choices, so the dialog opens with its defaults, among them pixels as the unit.
  Reg_DeleteKey("TFormNewProject");
  WireProjectsShell();
  OnNextModal([](QWidget* D) {
    auto* f = dynamic_cast<TFormNewProject*>(D);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("New Picture"));
    EXPECT_FALSE(f->DPISpinEdit->isEnabled());  // pixels: no resolution to give
    // A disabled control still accepts a value from code, and the conversion to centimetres below
    // uses this 150.
    f->DPISpinEdit->setValue(150);
    f->Width_SpinEdit->setValue(800);
    f->Units_ComboBox->setCurrentIndex(nu_Cm);
    EXPECT_DOUBLE_EQ(f->Width_SpinEdit->value(), 13.55);
    EXPECT_TRUE(f->DPISpinEdit->isEnabled());
    EXPECT_DOUBLE_EQ(f->Width_SpinEdit->minimum(), 0.1);
    f->Units_ComboBox->setCurrentIndex(nu_Pixels);
    EXPECT_DOUBLE_EQ(f->Width_SpinEdit->value(), 800);
    f->Height_Spinedit->setValue(50);
    f->SetFillColor(RGB(0, 128, 255));
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  });
  Trigger("MenuItem_File_New_Blank");
  ASSERT_NE(CurOutput, nullptr);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 800);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 50);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(5, 5), RGB(0, 128, 255));
  // The resolution is stored in the project even though the size was given in pixels.
  EXPECT_EQ(CurProject->userxpixperinch, 150);

  // The choices are kept: a predefined A4 at the kept resolution.
  OnNextModal([](QWidget* D) {
    auto* f = dynamic_cast<TFormNewProject*>(D);
    ASSERT_NE(f, nullptr);
    // Nothing was deleted since the first dialog, so this 150 is what that dialog stored on OK.
    EXPECT_EQ(f->DPISpinEdit->value(), 150);
    EXPECT_EQ(f->FillColor(), RGB(0, 128, 255));
    QTest::mouseClick(f->Radio_Predefined, Qt::LeftButton);
    EXPECT_FALSE(f->Width_SpinEdit->isVisible());
    EXPECT_TRUE(f->Formats_ComboBox->isVisible());
    f->Formats_ComboBox->setCurrentIndex(0);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  });
  Trigger("MenuItem_File_New_Blank");
  // The first project stays open next to the new one.
  EXPECT_EQ(ProjectsShell->Numproj(), 2);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 1240);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 1754);

  // Cancel makes nothing.
  OnNextModal([](QWidget* D) { QTest::mouseClick(static_cast<TFormNewProject*>(D)->BitBtn2, Qt::LeftButton); });
  Trigger("MenuItem_File_New_Blank");
  EXPECT_EQ(ProjectsShell->Numproj(), 2);
}

// A size changed to another unit keeps its shape: neither side is cut to the new unit's limit alone.
TEST_F(NewProjectDialogTest, AUnitChangeKeepsBothSides) {
  struct Case {
    int Dpi, From;
    double W, H;
    int To;
    double ToW, ToH;
  };
  // Each side converts independently of the limits: 100 cm at 600 dpi is 23622 pixels and 1 cm is
  // 236, while 9000 pixels at 10 dpi are 2286 cm and 90 are 22.86. A side cut short on its own
  // would break the 100 to 1 ratio.
  const Case cases[] = {
      {600, nu_Cm, 100, 1, nu_Pixels, 23622, 236},  // a poster at print resolution
      {10, nu_Pixels, 9000, 90, nu_Cm, 2286, 22.86},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Dpi) + " dpi, " + std::to_string(c.From) + " to " + std::to_string(c.To));
    Reg_DeleteKey("TFormNewProject");
    OnNextModal([&](QWidget* D) {
      auto* f = dynamic_cast<TFormNewProject*>(D);
      ASSERT_NE(f, nullptr);
      // Unit and resolution are set before the sides, because a change of unit converts the values
      // already entered.
      f->Units_ComboBox->setCurrentIndex(c.From);
      f->DPISpinEdit->setValue(c.Dpi);
      f->Width_SpinEdit->setValue(c.W);
      f->Height_Spinedit->setValue(c.H);
      // Makes sure that the starting value was accepted in full; otherwise the converted one would
      // prove nothing.
      ASSERT_DOUBLE_EQ(f->Width_SpinEdit->value(), c.W);
      f->Units_ComboBox->setCurrentIndex(c.To);
      EXPECT_DOUBLE_EQ(f->Width_SpinEdit->value(), c.ToW);
      EXPECT_DOUBLE_EQ(f->Height_Spinedit->value(), c.ToH);
      // Cancel, since only the converted values matter and no project is needed.
      QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
    });
    Trigger("MenuItem_File_New_Blank");
  }
}
