/*
 * Exercises a three-by-three grid of direction buttons and a progress window, using real widgets
 * and simulated clicks. The grid tests go from mode to cell and button, then from code and mouse
 * input back to the mode. The window tests share the global FormProgress pointer, so each one has
 * to finish with it null, as the first of them asserts on entry. Deletion and painting depend on
 * posted events, which the tests deliver themselves.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "ui/dialogs/FrmProgress.h"
#include "ui/dialogs/ResizeBtns.h"

TEST(FrameButtons, OrdinalsMapToTheirGridCells) {
  struct Case {
    TFrameButtons_mode Mode;
    int32_t Row, Column;
    const char* Name;
  };
  const Case cases[] = {{fbm_topleft, 0, 0, "SpeedButton_TL"},   {fbm_topright, 0, 2, "SpeedButton_TR"},
                        {fbm_center, 1, 1, "SpeedButton_Center"}, {fbm_bottomleft, 2, 0, "SpeedButton_BL"},
                        {fbm_bottomright, 2, 2, "SpeedButton_BR"}, {fbm_top, 0, 1, "SpeedButton_T"},
                        {fbm_bottom, 2, 1, "SpeedButton_B"},      {fbm_right, 1, 2, "SpeedButton_R"},
                        {fbm_left, 1, 0, "SpeedButton_L"}};
  TFrameButtons f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FrameButtons_CellOf(c.Mode).Row, c.Row);
    EXPECT_EQ(FrameButtons_CellOf(c.Mode).Column, c.Column);
    QToolButton* b = f.findChild<QToolButton*>(QString::fromLatin1(c.Name));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, f.Button(c.Mode));
    // Rows are 28 pixels apart, so row 2 starts at 4 + 2 * 28 = 60.
    const int tops[3] = {4, 32, 60};
    EXPECT_EQ(b->y(), tops[c.Row]);
  }
  // The modes index arrays of nine elsewhere in these tests, so 9 is the first value past the
  // grid, and it yields row -1 instead of a cell.
  EXPECT_EQ(FrameButtons_CellOf(9).Row, -1);
}

TEST(FrameButtons, CodeSetsQuietlyClicksReportOnce) {
  TFrameButtons f;
  f.show();
  int changed = 0;
  // Captures by reference, so the counter checked below is the one the callback raises.
  f.OnChanged = [&](TObject* S) {
    EXPECT_EQ(S, &f);
    ++changed;
  };
  EXPECT_EQ(f.mode(), fbm_center);
  EXPECT_TRUE(f.SpeedButton_Center->isChecked());

  // Setting the mode from code moves the pressed button but does not fire OnChanged, hence the
  // count of 0.
  f.Writemode(fbm_bottomright);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(f.mode(), fbm_bottomright);
  EXPECT_TRUE(f.SpeedButton_BR->isChecked());
  EXPECT_FALSE(f.SpeedButton_Center->isChecked());

  QTest::mouseClick(f.SpeedButton_L, Qt::LeftButton);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(f.mode(), fbm_left);
  EXPECT_FALSE(f.SpeedButton_BR->isChecked());

  // Out of range: kept, nothing pressed anew.
  f.Writemode(12);
  EXPECT_EQ(static_cast<int>(f.mode()), 12);
  EXPECT_TRUE(f.SpeedButton_L->isChecked());
  EXPECT_EQ(changed, 1);
}

TEST(FrameButtons, PressedModeFollowsTheTestOrderAndAllUpIsCentre) {
  std::array<bool, 9> none{};
  EXPECT_EQ(FrameButtons_ModeOfPressed(none), fbm_center);
  std::array<bool, 9> two{};
  two[fbm_left] = two[fbm_topright] = true;  // top-right is tested before left
  EXPECT_EQ(FrameButtons_ModeOfPressed(two), fbm_topright);
  std::array<bool, 9> one{};
  one[fbm_bottom] = true;
  EXPECT_EQ(FrameButtons_ModeOfPressed(one), fbm_bottom);
}

TEST(FormProgress, EmptyBarAndANewWindowAfterClosing) {
  ASSERT_TRUE(FormProgress.isNull());
  TFormProgress* f = TFormProgress::Open();
  ASSERT_EQ(FormProgress.data(), f);
  EXPECT_EQ(TFormProgress::Open(), f);  // at most one
  // Qt shows a busy animation when minimum and maximum are both 0, so an empty job must still
  // leave a maximum above 0.
  f->DoProgress(0, 0);
  EXPECT_EQ(f->ProgressBar1->value(), 0);
  EXPECT_EQ(f->ProgressBar1->minimum(), 0);
  EXPECT_GT(f->ProgressBar1->maximum(), 0);  // not the busy indicator
  f->DoProgress(3, 4);
  EXPECT_EQ(f->ProgressBar1->maximum(), 4);
  EXPECT_EQ(f->ProgressBar1->value(), 3);

  // A QPointer turns null when its object is destroyed, which makes the deletion observable
  // without touching the stale f.
  QPointer<TFormProgress> first = f;
  f->close();
  EXPECT_TRUE(FormProgress.isNull());
  // No event loop is running here, so the deferred deletion has to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  TFormProgress* g = TFormProgress::Open();
  EXPECT_EQ(FormProgress.data(), g);
  TFormProgress::CloseIt();
  EXPECT_TRUE(FormProgress.isNull());
}

TEST(FormProgress, ScopeClosesOnErrorAndKeepsAWindowItDidNotOpen) {
  try {
    TFormProgress_Scope scope;
    scope.DoProgress(1, 2);
    ASSERT_FALSE(FormProgress.isNull());
    throw std::runtime_error("loop failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(FormProgress.isNull());
  // Opened ahead of the scope, so the scope finds a window that it does not own and must leave
  // open.
  TFormProgress::Open();
  { TFormProgress_Scope inner; }
  EXPECT_FALSE(FormProgress.isNull());
  TFormProgress::CloseIt();
}

TEST(FormProgress, WindowsRepaintDuringTheLoop) {
  TFormProgress* f = TFormProgress::Open();
  struct Painted : QWidget {
    int n = 0;
    void paintEvent(QPaintEvent*) override { ++n; }
  } target;
  target.show();
  // Flushes the first paint, so that it is already counted in before.
  QCoreApplication::processEvents();
  const int before = target.n;
  // update() only schedules a repaint. Nothing in the test handles events after it, so a higher
  // count must come from inside DoProgress.
  target.update();
  f->DoProgress(1, 2);
  EXPECT_GT(target.n, before);
  TFormProgress::CloseIt();
}
