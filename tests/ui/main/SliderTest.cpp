#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <vector>

#include "Slider.h"
#include "UITestHelpers.h"

namespace {

struct SliderFixture : ::testing::Test {
  TLSlider s;
  std::vector<int32_t> changing, changed;
  void SetUp() override {
    s.ForcePaint();  // a new slider sizes its thumb by the control: 25 x 6
    s.OnChanging = [this](TObject*, int32_t& p, TSlider) { changing.push_back(p); };
    s.OnChange = [this](TObject*, int32_t& p, TSlider) { changed.push_back(p); };
  }
};

}  // namespace

TEST_F(SliderFixture, NewSliderDefaultsAndAutoThumb) {
  EXPECT_EQ(s.width(), 250);
  EXPECT_EQ(s.height(), 32);
  EXPECT_EQ(s.MinValue(), 0);
  EXPECT_EQ(s.MaxValue(), 100);
  EXPECT_EQ(s.SliderPos(), 50);
  EXPECT_EQ(s.Units(), 10);
  EXPECT_EQ(s.UnitsLength(), 8);
  EXPECT_TRUE(s.AutoSlider());
  EXPECT_EQ(s.SliderWidth(), 25);
  EXPECT_EQ(s.SliderHeight(), 6);
  // (250 - 25) * 0.5 = 112.5 rounds to even, plus half the thumb.
  EXPECT_EQ(s.ThumbCenter(), 124);
  EXPECT_EQ(s.TickPosition(0), 12);
  EXPECT_EQ(s.TickPosition(10), 237);

  // The first explicit thumb size turns auto sizing off and is capped by the control.
  s.SetSliderWidth(200);
  EXPECT_FALSE(s.AutoSlider());
  EXPECT_EQ(s.SliderWidth(), 125);
  s.SetSliderWidth(10);
  s.ForcePaint();
  EXPECT_EQ(s.SliderWidth(), 10);

  // The thumb is drawn: its border colour at the thumb's left edge, the back colour beside it.
  const QImage& img = s.OffscreenBitmap();
  const int c = s.ThumbCenter();
  EXPECT_EQ(img.pixelColor(c - 5, 2), TColorToQColor(s.SliderBorderColor()));
  EXPECT_EQ(img.pixelColor(c - 7, 2), TColorToQColor(s.BackColor()));
}

TEST_F(SliderFixture, PropertyWritersKeepTheRange) {
  s.SetSliderPos(120);
  EXPECT_EQ(s.SliderPos(), 50);
  s.SetMinValue(150);  // above MaxValue: ignored
  EXPECT_EQ(s.MinValue(), 0);
  s.SetMinValue(60);
  EXPECT_EQ(s.SliderPos(), 60);
  s.SetMaxValue(40);  // below MinValue: ignored
  EXPECT_EQ(s.MaxValue(), 100);
  s.SetMaxValue(60);
  s.SetPanelwidth(7);
  EXPECT_EQ(s.Panelwidth(), 2);

  s.SetOrientation(orVert);
  EXPECT_EQ(s.width(), 32);
  EXPECT_EQ(s.height(), 250);
  EXPECT_EQ(s.SliderWidth(), 6);
  EXPECT_EQ(s.SliderHeight(), 25);
}

TEST_F(SliderFixture, DragIsThrottledThenEndsWithOneChange) {
  Press(&s, {124, 3});
  ASSERT_TRUE(s.SliderPressed());
  Move(&s, {130, 3});  // first move reports at once
  Move(&s, {140, 3});  // gate closed until the timer ticks
  Move(&s, {150, 3});
  EXPECT_TRUE(s.Timer()->isActive());
  EXPECT_EQ(s.Timer()->interval(), 90);
  s.SliderTimerTick();
  Move(&s, {400, 3});  // past the end: clamped
  ASSERT_EQ(changing.size(), 2u);
  EXPECT_EQ(changing[0], 52);  // round((130 - 12) * 100 / 225)
  EXPECT_EQ(changing[1], 100);
  EXPECT_TRUE(changed.empty());
  Release(&s, {400, 3});
  EXPECT_FALSE(s.Timer()->isActive());
  EXPECT_FALSE(s.SliderPressed());
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], 100);
  EXPECT_EQ(changing.size(), 2u);  // OnChange is set, so the release does not raise OnChanging
}

TEST_F(SliderFixture, TrackClicksAndWheelStepByIncrement) {
  s.SetIncrement(30);
  Click(&s, {240, 3});  // right of the thumb: up by the increment, past the clicked point
  EXPECT_EQ(s.SliderPos(), 80);
  Click(&s, {240, 3});
  EXPECT_EQ(s.SliderPos(), 100);  // never past MaxValue
  Click(&s, {2, 3});
  EXPECT_EQ(s.SliderPos(), 70);
  EXPECT_EQ(changed, (std::vector<int32_t>{80, 100, 70}));

  s.SetIncrement(1);
  SendWheel(&s, -120);  // towards the user: up
  EXPECT_EQ(s.SliderPos(), 71);
  SendWheel(&s, 120);
  SendWheel(&s, 120);
  EXPECT_EQ(s.SliderPos(), 69);
  SendWheel(&s, 0);  // no notch: nothing
  EXPECT_EQ(s.SliderPos(), 69);
  EXPECT_EQ(changed.size(), 6u);

  // Without OnChange the final value goes to OnChanging.
  s.OnChange = nullptr;
  s.ForceMouseWheel(0);
  EXPECT_EQ(changing, (std::vector<int32_t>{70}));
}

TEST_F(SliderFixture, HandlerMayChangeThePosition) {
  s.OnChange = [](TObject*, int32_t& p, TSlider w) {
    EXPECT_EQ(w, esSlider);
    p = 7;
  };
  s.ForceMouseWheel(-120);
  EXPECT_EQ(s.SliderPos(), 7);
}

TEST_F(SliderFixture, EmptyRangeStaysAtMinimum) {
  s.SetMinValue(50);
  s.SetMaxValue(50);
  EXPECT_EQ(s.ThumbCenter(), 1);
  Click(&s, {200, 3});
  s.ForceMouseWheel(-120);
  Press(&s, {1, 3});
  Move(&s, {200, 3});
  Release(&s, {200, 3});
  EXPECT_EQ(s.SliderPos(), 50);
  EXPECT_EQ(changed, (std::vector<int32_t>{50, 50, 50}));
}

TEST(Slider, UnitsOfZeroAreRefusedWithAMessage) {
  TLSlider s;
  QString text, title;
  OnNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    box->accept();
  });
  s.SetUnits(0);
  EXPECT_EQ(text, "Sorry - At least one unit is necessary! Use ShowUnits() to disable units");
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(s.Units(), 10);
}
