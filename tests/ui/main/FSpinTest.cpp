/*
 * Drives the number edit and its pair of spin buttons through synthetic key, mouse and focus
 * events and checks the resulting text. The edit's value lives in its text, so steps, typing and
 * clamping all show up there. Repeat ticks are fired by calling TimerExpired directly, which keeps
 * the tests independent of real time. The spin button is also tested alone, with its own click
 * handlers.
 */
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QTimer>
#include <stdexcept>

#include "FSpin.h"
#include "UITestHelpers.h"

namespace {

// sendEvent delivers at once, so the edit has handled the loss of focus when this returns; no
// shown window or real focus is needed.
void FocusOut(QWidget* W) {
  QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(W, &e);
}

}  // namespace

TEST(FSpinEdit, ValueTextAndRange) {
  TFSpinEdit e;
  EXPECT_EQ(e.Text(), "0");
  EXPECT_EQ(e.Increment(), 1.0);
  // No range after creation: anything goes unclamped.
  e.SetValue(-1e6);
  EXPECT_EQ(e.Text(), "-1000000");
  e.SetValue(0.1 + 0.2);
  // The text carries enough digits to give back the same double, so the rounding error of the sum
  // stays visible.
  EXPECT_EQ(e.Text(), "0.30000000000000004");
  e.SetValue(2.5);
  EXPECT_EQ(e.Value(), 2.5);

  e.SetMinValue(1);
  e.SetMaxValue(100);
  e.SetValue(250);
  EXPECT_EQ(e.Text(), "100");
  // "nan" and "inf" are here because common number parsers accept them; letting one through would
  // put a value in the edit that no range can hold.
  for (const char* bad : {"abc", "", "nan", "inf"}) {
    e.SetText(bad);
    EXPECT_EQ(e.Value(), 1.0) << bad;  // unconvertible text reads as MinValue
  }

  // Leaving the edit clamps the text into the range.
  e.SetMinValue(0);
  // 150 is above the maximum of 100 and stays as typed until the focus leaves.
  e.SetText("150");
  FocusOut(&e);
  EXPECT_EQ(e.Text(), "100");
  e.SetText("50");
  FocusOut(&e);
  EXPECT_EQ(e.Text(), "50");
}

TEST(FSpinEdit, KeysAreCheckedCharacterByCharacter) {
  TFSpinEdit e;
  // Empties the initial "0", which would otherwise mix with the typed characters.
  e.setText("");
  TypeText(&e, "1a2.5-x");
  // The check looks at one character, not at the number that results: "a" and "x" are dropped, but
  // the late "-" gets in although "12.5-" is no number.
  EXPECT_EQ(e.Text(), "12.5-");
  SendKey(&e, Qt::Key_Backspace, "\b");
  EXPECT_EQ(e.Text(), "12.5");

  SendKey(&e, Qt::Key_Up);
  EXPECT_EQ(e.Text(), "13.5");
  SendKey(&e, Qt::Key_Down);
  SendKey(&e, Qt::Key_Down);
  EXPECT_EQ(e.Text(), "11.5");

  // Typing is off: even digits and backspace are refused, the arrows still step.
  e.SetEditorEnabled(false);
  TypeText(&e, "7");
  SendKey(&e, Qt::Key_Backspace, "\b");
  EXPECT_EQ(e.Text(), "11.5");
  SendKey(&e, Qt::Key_Up);
  EXPECT_EQ(e.Text(), "12.5");

  // Read-only: the buttons only beep.
  e.setReadOnly(true);
  e.UpClick();
  EXPECT_EQ(e.Text(), "12.5");
}

TEST(FSpinEdit, IsValidChar) {
  TFSpinEdit e;
  // Code 3 is the one entry that passes with typing switched off. Letters, blank, 13 and the two
  // codes beyond ASCII fail in both states.
  struct Case {
    uint32_t key;
    bool enabled, disabled;  // with EditorEnabled true, false
  } cases[] = {{'5', true, false}, {'+', true, false}, {'-', true, false}, {'.', true, false},
               {'a', false, false}, {' ', false, false}, {8, true, false},  {13, false, false},
               {3, true, true},    {0xE9, false, false}, {0x660, false, false}};
  for (const Case& c : cases) {
    e.SetEditorEnabled(true);
    EXPECT_EQ(e.IsValidChar(c.key), c.enabled) << c.key;
    e.SetEditorEnabled(false);
    EXPECT_EQ(e.IsValidChar(c.key), c.disabled) << c.key;
  }
}

TEST(FSpinEdit, HeldButtonRepeatsAfter400ThenEvery100) {
  TFSpinEdit e;
  TTimerSpeedButton* up = e.Button()->UpButton();
  const QPoint mid(up->width() / 2, up->height() / 2);
  // Pressing only arms the timer; the text is still "0" until the first tick. Two ticks and the
  // release then make three steps.
  Press(up, mid);
  ASSERT_NE(up->RepeatTimer(), nullptr);
  EXPECT_TRUE(up->RepeatTimer()->isActive());
  EXPECT_EQ(up->RepeatTimer()->interval(), 400);
  EXPECT_EQ(e.Text(), "0");
  // The first tick steps and also shortens the interval from 400 to 100.
  up->TimerExpired();
  EXPECT_EQ(up->RepeatTimer()->interval(), 100);
  up->TimerExpired();
  EXPECT_EQ(e.Text(), "2");
  Release(up, mid);  // the ordinary click step on release
  EXPECT_EQ(e.Text(), "3");
  EXPECT_FALSE(up->RepeatTimer()->isActive());

  // A short click is exactly one step; a tick after release does nothing.
  TTimerSpeedButton* down = e.Button()->DownButton();
  Click(down, mid);
  EXPECT_EQ(e.Text(), "2");
  down->TimerExpired();
  EXPECT_EQ(e.Text(), "2");
}

TEST(FSpinEdit, RepeatStopsWhenTheStepFails) {
  TFSpinEdit e;
  TTimerSpeedButton* up = e.Button()->UpButton();
  up->OnClick = [](TObject*) { throw std::runtime_error("step failed"); };
  Press(up, {2, 2});
  // The exception reaches the caller, but the timer must be stopped by then, or the failing step
  // would be repeated every interval.
  EXPECT_THROW(up->TimerExpired(), std::runtime_error);
  EXPECT_FALSE(up->RepeatTimer()->isActive());
}

TEST(SpinButton, SizesItsButtonsAndTakesArrowKeys) {
  TSpinButton b;
  b.resize(20, 25);
  b.show();
  EXPECT_EQ(b.UpButton()->geometry(), QRect(0, 0, 20, 12));
  // The halves overlap by one pixel: the upper covers rows 0 to 11, the lower starts at 11 and is
  // 14 high, which ends exactly at 25.
  EXPECT_EQ(b.DownButton()->geometry(), QRect(0, 11, 20, 14));
  b.resize(8, 25);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(b.width(), 15);

  int ups = 0, downs = 0;
  b.OnUpClick = [&](TObject*) { ++ups; };
  b.OnDownClick = [&](TObject*) { ++downs; };
  // An arrow key both steps and makes its button the active one. Space then clicks the active
  // button, hence two downs before the single up.
  SendKey(&b, Qt::Key_Down);
  EXPECT_EQ(b.ActiveButton(), b.DownButton());
  SendKey(&b, Qt::Key_Space);
  SendKey(&b, Qt::Key_Up);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(downs, 2);
}
