// The light studio dialog driven through its controls, opened as "Light Studio.." opens it.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "DialogsTestEnv.h"
#include "FrmLightStudio.h"
#include "editor/core/UReg.h"
#include "ui/main/Slider.h"

namespace {

class LightStudioTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    WireProjectsShell();
  }
  // Closes the studio while the environment it was opened in still exists; the base teardown comes
  // after.
  void TearDown() override {
    if (TFormFilters_LightStudio* f = LightStudio_Instance()) f->close();
    DialogsTestEnv::TearDown();
  }
  static void SetSlider(TLSlider* s, int32_t v) {
    s->SetSliderPos(v);
    // The slider may settle on another position than the one asked for, so the handler is given
    // the one read back.
    int32_t p = s->SliderPos();
    if (s->OnChange) s->OnChange(s, p, TSlider{});
  }
  static bool Same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
      if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
  }
};

}  // namespace

// The position ranges reach 30 percent of the picture beyond each side: width 1000 gives -300 to
// 1300, and height 500 gives -150 to 650.
TEST(LightStudioRows, RangesFromThePictureSize) {
  const auto r = LightStudio_Rows(lsDoubleBeam, 1000, 500);
  EXPECT_EQ(r[0].Min, -300);
  EXPECT_EQ(r[0].Max, 1300);
  EXPECT_EQ(r[1].Min, -150);
  EXPECT_EQ(r[1].Max, 650);
  EXPECT_EQ(r[3].Min, 1);
  EXPECT_EQ(r[3].Max, 280);
  EXPECT_STREQ(r[3].Caption, "Ray width");
  const auto s = LightStudio_Rows(lsSun, 1000, 500);
  // The sun has no angle, so row 2 is hidden. The dialog test for the sun checks the same on the
  // widget.
  EXPECT_FALSE(s[2].Shown);
  EXPECT_STREQ(s[4].Caption, "Spikes");
  EXPECT_EQ(s[4].Max, 150);
}

TEST(LightStudioRows, OnlyTheChosenRecordIsFilled) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(40, 30);
  // One state serves both runs, which is what lets the test see that each effect keeps a record of
  // its own.
  TLightStudioState st;
  TLightStudioSettings s;
  s.Effect = lsDoubleBeam;
  s.S = {20, 15, 30, 8, 4, 50, 0, 0, 50};
  st.Run(b, TRect{0, 0, 40, 30}, 1, s);
  EXPECT_EQ(st.DoubleBeam_Info.thickness, 8);
  s.Effect = lsSuperNova;
  s.S[3] = 6;
  // Lengths follow the scale passed in: S[3] = 6 at 0.5 gives a radius of 3, whereas the run at
  // scale 1 kept 8 as it was.
  st.Run(b, TRect{0, 0, 40, 30}, 0.5, s);
  EXPECT_EQ(st.SNova_Info.radius, 3);
  EXPECT_EQ(st.SNova_Info.MaxSpokes, 150);
  EXPECT_EQ(st.DoubleBeam_Info.thickness, 8);  // kept from its last use
  // This effect was never run, so its record still holds the initial 0.
  EXPECT_EQ(st.EllipticSpot_Info.aMin, 0);
}

TEST_F(LightStudioTest, ElipticSpotMajorNeverBelowMinorAndClickPlacesTheLight) {
  NewProject(200, 100);
  LightStudio_Open(*W, lsEllipticSpot);
  TFormFilters_LightStudio* f = LightStudio_Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), "Light studio");
  EXPECT_EQ(f->Labels[3]->text(), "Minor Axis");
  SetSlider(f->Sliders[3], 40);
  // Slider 3 is the minor axis and stands at 40, so asking for a major axis of 10 must end at 40.
  SetSlider(f->Sliders[4], 10);
  EXPECT_EQ(f->Sliders[4]->SliderPos(), 40);
  // The light mode on, a click on the fitted preview at half its width puts X at half the layer.
  QTest::mouseClick(f->SpeedButton2, Qt::LeftButton);
  QTest::mouseClick(f->SpeedButton4, Qt::LeftButton);
  EXPECT_FALSE(TFormFilters_LightStudio::MoveMode);
  const int32_t pw = f->Pipeline().Displayed().Width();
  ASSERT_GT(pw, 0);
  // Half of the displayed width stands for half of the 200 pixel layer, so X becomes 100. The
  // tolerance of 1 covers rounding in pw / 2 and in the fitting.
  QTest::mouseClick(f->Image1, Qt::LeftButton, {}, QPoint(pw / 2, 10));
  EXPECT_NEAR(f->Sliders[0]->SliderPos(), 100, 1);
}

TEST_F(LightStudioTest, ApplyResetsDarknessCancelKeepsLayerAndStoresSliders) {
  NewProject(80, 60);
  TBitmap before;
  // A copy of the pixels, since the bitmap behind the pointer belongs to the project and could
  // change.
  before.Assign(*CurOutput->Back_BMP());
  LightStudio_Open(*W, lsDoubleBeam);
  TFormFilters_LightStudio* f = LightStudio_Instance();
  ASSERT_NE(f, nullptr);
  SetSlider(f->Sliders[0], 40);
  SetSlider(f->Sliders[1], 30);
  SetSlider(f->Sliders[3], 10);
  SetSlider(f->Sliders[7], 80);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_TRUE(f->BitBtn2->isEnabled());
  // Apply has already put the darkness of 80 into the working copy, so the slider goes back to 0.
  EXPECT_EQ(f->Sliders[7]->SliderPos(), 0);
  EXPECT_FALSE(Same(f->Pipeline().WorkingCopy(), before));
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);  // Cancel: no question
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(Same(*CurOutput->Back_BMP(), before));
  // Stored names count from 1, so Slider1_value belongs to Sliders[0]. The default of -1 would
  // reveal a missing entry.
  EXPECT_EQ(Reg_ReadInteger("TFormFilters_LightStudio", "Slider1_value", -1), 40);
  EXPECT_EQ(Reg_ReadInteger("TFormFilters_LightStudio", "Filter_Idx", -1), 0);
  // "Light Studio.." again: the stored setup comes back.
  LightStudio_Open(*W, -1);
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 40);
  EXPECT_EQ(f->Sliders[3]->SliderPos(), 10);
}

TEST_F(LightStudioTest, OkWritesOneUndoEntry) {
  NewProject(80, 60);
  const int32_t undo0 = CurProject->Undo_Idx;
  LightStudio_Open(*W, lsSun);
  TFormFilters_LightStudio* f = LightStudio_Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->Rows[2]->isVisibleTo(f));  // no angle for the sun
  SetSlider(f->Sliders[0], 40);
  SetSlider(f->Sliders[1], 30);
  SetSlider(f->Sliders[3], 8);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  // Samples the second channel byte of pixel (40, 30), where sliders 0 and 1 placed the light:
  // offset 3 * 40 + 1 = 121. It is read before OK, to be compared with what the project receives.
  const uint8_t lit = static_cast<const uint8_t*>(f->Pipeline().WorkingCopy().ScanLine(30))[3 * 40 + 1];
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  WaitForBackgroundSaves();
  EXPECT_EQ(CurProject->Undo_Idx, undo0 + 1);
  EXPECT_EQ(static_cast<const uint8_t*>(CurOutput->Back_BMP()->ScanLine(30))[3 * 40 + 1], lit);
}
