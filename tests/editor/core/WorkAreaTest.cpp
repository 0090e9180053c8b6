/*
 * Exercises the work area, a rectangle in the global WorkArea: setting it, changing it through two
 * dialogs, hit testing at several zooms and deriving the selection rectangle from it. Tests that
 * depend on picture bounds first call NewProject. Dialogs are answered by lambdas in global hooks,
 * which the fixture clears after each test along with the zoom.
 */
#include <gtest/gtest.h>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_DisplayCoords.h"
#include "Zarvo_Editor_WorkArea.h"

class WorkAreaOps : public EditorOpsEnv {
protected:
  // A hook left set would hold references to locals of a test that has ended, and a changed zoom
  // would alter the next test's hit tolerance.
  void TearDown() override {
    OnEditor_InputQuery = nullptr;
    OnEditor_Choice = nullptr;
    ZoomFactor = 1.0f;
    EditorOpsEnv::TearDown();
  }
};

TEST_F(WorkAreaOps, SetClampsAndNotifies) {
  NewProject(100, 100, clWhite);
  int32_t calls = 0;
  // The size is applied before clamping: -10 + 50 gives 40, so the area shrinks to 40 x 40 and is
  // not moved inside.
  WorkArea_Set(-10, -10, 50, [&calls](TObject*) { ++calls; }, nullptr, 50);
  EXPECT_EQ(WorkArea, (TRect{0, 0, 40, 40}));
  EXPECT_EQ(calls, 1);
  WorkArea_Set(80, 90, 50, nullptr, nullptr, 50);
  EXPECT_EQ(WorkArea, (TRect{80, 90, 100, 100}));
}

TEST_F(WorkAreaOps, DialogsKeepCentreAndMargins) {
  NewProject(100, 100, clWhite);
  WorkArea_Set(0, 0, 100, nullptr, nullptr, 100);
  std::vector<TZarvo_QueryValue> seen;
  std::vector<double> answers{0, 0};
  OnEditor_InputQuery = [&](const std::string& caption, std::vector<TZarvo_QueryValue>& v) {
    seen = v;
    for (size_t i = 0; i < v.size(); ++i) v[i].Value = answers[i];
    return caption == "Set Work Area Size" || caption == "Set Work Area Margins";
  };
  WorkArea_AskSize(nullptr, nullptr);
  // A size of 0 x 0 collapses the area onto its old centre, (50, 50).
  EXPECT_EQ(WorkArea, (TRect{50, 50, 50, 50}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Prompt, "Width: (pixels)");
  EXPECT_EQ(seen[1].Max, 100);

  WorkArea_Set(10, 20, 60, nullptr, nullptr, 50);
  answers = {5, 7, 3, 9};
  WorkArea_AskMargins(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].Prompt, "Right: (pixels)");
  EXPECT_EQ(seen[1].Value, 30);  // width - right
  EXPECT_EQ(seen[3].Value, 30);
  // Margins count inwards from each picture edge: 100 - 7 = 93 on the right, 100 - 9 = 91 at the
  // bottom.
  EXPECT_EQ(WorkArea, (TRect{5, 3, 93, 91}));
}

TEST_F(WorkAreaOps, HitTestToleranceFollowsZoom) {
  EXPECT_EQ(WorkArea_HitTest(1, 5, 5), WA_HitNone);  // no project
  NewProject(200, 200, clWhite);
  WorkArea_Set(50, 50, 100, nullptr, nullptr, 100);
  ZoomFactor = 2.0f;  // rnd(3.5) = 4
  // The tolerance includes its limit: 54 is 4 away from the edge at 50 and hits, 55 misses.
  EXPECT_EQ(WorkArea_HitTest(0, 54, 100), WA_HitLeft);
  EXPECT_EQ(WorkArea_HitTest(0, 55, 100), WA_HitNone);
  EXPECT_EQ(WorkArea_HitTest(1, 55, 100), WA_HitInside);
  EXPECT_EQ(WorkArea_HitTest(0, 149, 149), WA_HitBottomRight);
  EXPECT_EQ(WorkArea_HitTest(0, 49, 49), WA_HitTopLeft);
  EXPECT_EQ(WorkArea_HitTest(0, 100, 52), WA_HitTop);
  EXPECT_EQ(WorkArea_HitTest(0, 100, 146), WA_HitBottom);
  EXPECT_EQ(WorkArea_HitTest(0, 146, 100), WA_HitRight);
  ZoomFactor = 0.5f;  // 14
  EXPECT_EQ(WorkArea_HitTest(0, 64, 100), WA_HitLeft);
  EXPECT_EQ(WorkArea_HitTest(0, 65, 100), WA_HitNone);
}

TEST_F(WorkAreaOps, SelectionRectFromWorkAreaOrPicture) {
  NewProject(80, 60, clWhite);
  WorkArea_Set(10, 5, 20, nullptr, nullptr, 30);
  Selection_CalcRect(true, true);  // mask inactive
  EXPECT_EQ(SelectionRect.Left, 10);
  // Right is inclusive, 10 + 20 - 1 = 29, while Bottom1 is one past the end, 5 + 30 = 35.
  EXPECT_EQ(SelectionRect.Right, 29);
  EXPECT_EQ(SelectionRect.Bottom1, 35);
  Selection_CalcRect(false, false);
  EXPECT_EQ(SelectionRect.Right, 79);
  EXPECT_EQ(SelectionRect.Bottom, 59);
  // Returns 1 only when the caption, the number of choices and the preselection all match, so the
  // result also checks the arguments.
  OnEditor_Choice = [](const std::string& c, const std::string&, const std::vector<std::string>& a, int32_t pre) {
    return c == "Choose Layer to Apply" && a.size() == 2 && pre == 0 ? 1 : 0;
  };
  EXPECT_EQ(Group_AskApplyScope(), 1);
}
