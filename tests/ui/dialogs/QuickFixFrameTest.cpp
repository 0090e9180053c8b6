/*
 * Tests the quick fix frame alone and then docked in the main window. Parameters, sliders and
 * preview are checked as one chain: values move between the filter and nine sliders, and a refresh
 * renders the preview from an unprocessed copy. The last test installs a launcher, opens the
 * wizard through its action, applies a correction to the real picture and closes the dock. The
 * launchers are shared state, so that test saves them first and puts them back at its end.
 */
#include <QDockWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <array>

#include "DialogsTestEnv.h"
#include "FormMain_CommandTable.h"
#include "QuickFixFrame.h"
#include "ui/main/Slider.h"

using QuickFixFrameTest = DialogsTestEnv;

TEST_F(QuickFixFrameTest, PreviewPanelFollowsTheScreenHeight) {
  // The two heights sit on either side of the threshold: 749 gives the small panel, 750 does not.
  TQuickFix_Frame low(nullptr, 749), high(nullptr, 750);
  EXPECT_EQ(low.Panel4->height(), 180);
  EXPECT_NE(high.Panel4->height(), 180);
  // The offscreen platform's screen (600 high here) gives the small panel too.
  TQuickFix_Frame screen;
  if (QGuiApplication::primaryScreen()->size().height() < 750) {
    EXPECT_EQ(screen.Panel4->height(), 180);
  }
}

TEST_F(QuickFixFrameTest, SlidersParametersAndButtons) {
  TQuickFix_Frame f;
  EXPECT_EQ(f.TrackBars[1]->objectName(), "TrackBar_Gamma");
  EXPECT_EQ(f.Filter()->param_Gamma.min, -100);
  EXPECT_EQ(f.Filter()->param_AutoStretch.max, 100);  // the slider's range replaces the filter's
  // A parameter outside a slider's range leaves the slider where it was.
  f.Filter()->param_Gamma.value = 40;
  // 500 lies outside the slider's range, so slider 2 stays at 0 and the parameter keeps 500.
  // Copying the other way then overwrites the 500 with the slider's 0.
  f.Filter()->param_Contrast.value = 500;
  f.CopyParamsToSliders();
  EXPECT_EQ(f.TrackBars[1]->SliderPos(), 40);
  EXPECT_EQ(f.TrackBars[2]->SliderPos(), 0);
  EXPECT_EQ(f.Filter()->param_Contrast.value, 500);
  f.CopySlidersToParams();
  EXPECT_EQ(f.Filter()->param_Contrast.value, 0);
  f.ResetParams();
  EXPECT_EQ(f.TrackBars[1]->SliderPos(), 0);
  // Close fires its event.
  int closed = 0;
  // Adds one only when the sender is the frame itself, so a count of 1 proves both a single call
  // and the right sender.
  f.OnButtonDoneClick = [&](TObject* S) { closed += S == &f; };
  f.show();
  QTest::mouseClick(f.ButtonDone, Qt::LeftButton);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(f.ButtonSuggest->isEnabled());
  EXPECT_TRUE(f.Button_Test->isEnabled());
  f.ShowProgress(nullptr, 100);
  EXPECT_EQ(f.ProgressBar1->value(), 0);
}

namespace {
// A dull, blue-cast picture for the quick fix to correct.
void Dull(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(40, 30);
  // Red runs from 90 to 129, green from 95 to 124 and blue from 130 to 164, so blue leads at every
  // pixel and no channel comes near 0 or 255.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) b.SetPixelColor(x, y, RGB(uint8_t(90 + x), uint8_t(95 + y), uint8_t(130 + (x + y) / 2)));
}
bool Same(const TBitmap& a, const TBitmap& b) {
  // Sizes are compared first, since the loops below take their bounds from a alone.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.PixelColor(x, y) != b.PixelColor(x, y)) return false;
  return true;
}
}  // namespace

TEST_F(QuickFixFrameTest, SuggestAndSlidersStartFromTheUnprocessedPreview) {
  TQuickFix_Frame f;
  TBitmap pic;
  Dull(pic);
  f.SetPreview(pic);
  f.show();
  QTest::mouseClick(f.ButtonSuggest, Qt::LeftButton);
  EXPECT_FALSE(Same(f.PreviewBitmap(), pic));
  std::array<int32_t, 9> first{};
  for (int32_t i = 0; i < 9; ++i) first[i] = f.TrackBars[i]->SliderPos();
  EXPECT_NE(first, (std::array<int32_t, 9>{})) << "Suggest chose some values";
  TBitmap suggested;
  // Kept aside because the second click renders into the preview again. Equal sliders and an equal
  // picture show that Suggest did not build on its own earlier result.
  suggested.Assign(f.PreviewBitmap());
  QTest::mouseClick(f.ButtonSuggest, Qt::LeftButton);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(f.TrackBars[i]->SliderPos(), first[i]) << i;
  EXPECT_TRUE(Same(f.PreviewBitmap(), suggested));
  // Sliders back at 0: the refresh starts from the unprocessed preview and leaves it.
  f.ResetParams();
  f.RefreshPreview();
  EXPECT_TRUE(Same(f.PreviewBitmap(), pic));
  // Gamma up brightens the mid-tones.
  f.TrackBars[1]->SetSliderPos(60);
  f.RefreshPreview();
  EXPECT_NE(f.PreviewBitmap().PixelColor(20, 15), pic.PixelColor(20, 15));
}

TEST_F(QuickFixFrameTest, TheWizardDocksAtTheRightAndItsApplyCorrectsThePictureOnThisScreen) {
  const TZarvo_DialogLaunchers saved = DialogLaunchers();
  DialogLaunchers().QuickFixFrame = [](QWidget* Parent) { return QuickFixFrame_CreateLink(Parent); };
  // Runs after the launcher is installed, so that the availability of the wizard's action is
  // worked out with it in place.
  W->CommandTable_UpdateAvailability();
  NewProject(40, 30);
  TBitmap& bg = *CurOutput->Back_BMP();
  Dull(bg);
  // The pixels were painted straight into the background bitmap, so what was built from it has to
  // be marked as out of date.
  Output_InvalidateBuilt(Reb_All, -1, -1);
  TBitmap before;
  before.Assign(bg);
  QAction* wizard = W->findChild<QAction*>(QStringLiteral("MenuItem_QuickFixWizard"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(wizard->isEnabled());
  EXPECT_NE(W->findChild<QWidget*>(QStringLiteral("ToolButton_QuickfixWiz")), nullptr);
  wizard->trigger();
  auto* f = dynamic_cast<TQuickFix_Frame*>(W->findChild<QWidget*>(QStringLiteral("QuickFix_Frame")));
  ASSERT_NE(f, nullptr);
  auto* dock = qobject_cast<QDockWidget*>(f->parentWidget());
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(W->dockWidgetArea(dock), Qt::RightDockWidgetArea);
  EXPECT_FALSE(f->PreviewBitmap().Empty());
  // The offscreen screen is lower than 700 pixels: Apply works all the same.
  W->show();
  f->TrackBars[1]->SetSliderPos(60);
  f->RefreshPreview();  // what the slider's change does
  // Read just before Apply, so that the correction can be shown to add exactly one undo step.
  const int32_t undo = CurProject->Undo_Idx;
  QTest::mouseClick(f->Button_Test, Qt::LeftButton);
  // Apply may leave saves running, so the picture and the undo index are read only after they end.
  WaitForBackgroundSaves();
  EXPECT_FALSE(Same(*CurOutput->Back_BMP(), before));
  EXPECT_EQ(CurProject->Undo_Idx, undo + 1);
  EXPECT_EQ(f->TrackBars[1]->SliderPos(), 0) << "the sliders are reset after Apply";
  EXPECT_FALSE(f->ReadingSettings());
  QTest::mouseClick(f->ButtonDone, Qt::LeftButton);
  EXPECT_FALSE(dock->isVisible());
  EXPECT_FALSE(wizard->isChecked());
  DialogLaunchers() = saved;
}
