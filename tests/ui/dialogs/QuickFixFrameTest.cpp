#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "DialogsTestEnv.h"
#include "QuickFixFrame.h"
#include "editor/filtering/QuickFixEngine_StandIns.h"
#include "ui/main/Slider.h"

using QuickFixFrameTest = DialogsTestEnv;

TEST_F(QuickFixFrameTest, PreviewPanelFollowsTheScreenHeight) {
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
  f.OnButtonDoneClick = [&](TObject* S) { closed += S == &f; };
  f.show();
  QTest::mouseClick(f.ButtonDone, Qt::LeftButton);
  EXPECT_EQ(closed, 1);
  // Until the engine's quick-fix operations land, Suggest, Apply and the sliders are disabled
  // with the reason, never a button that does nothing.
  if (!QuickFix_EngineAvailable) {
    EXPECT_FALSE(f.ButtonSuggest->isEnabled());
    EXPECT_FALSE(f.Button_Test->isEnabled());
    EXPECT_TRUE(f.Button_Test->toolTip().startsWith("Not available yet"));
  }
  // The preview stays the unprocessed picture while nothing can process it.
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(8, 6);
  b.SetPixelColor(2, 2, RGB(10, 20, 30));
  f.SetPreview(b);
  f.RefreshPreview();
  EXPECT_EQ(f.PreviewBitmap().PixelColor(2, 2), RGB(10, 20, 30));
  f.ShowProgress(nullptr, 100);
}
