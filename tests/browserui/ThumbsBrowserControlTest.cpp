// The browser control's grid, scroll bar, hit tests, clicks and drags, driven through the widget.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <memory>

#include "browserui/ThumbsBrowserControl.h"
#include "imaging/core/PxBitmap.h"

namespace {

// A control whose cells are 112 pixels (80-pixel thumbs, frame 10, spacing 6) holding n thumbs
// named A, B, C, ... with a flat picture each.
std::unique_ptr<TThumbsBrowserControl> MakeBrowser(int n, int w, int h, int bar = 17) {
  // A cell is 80 + 2 × 10 + 2 × 6 = 112 pixels, and the numbers in the tests below rest on this
  // and on the bar's 17.
  auto b = std::make_unique<TThumbsBrowserControl>();
  b->SetScrollBarExtent(bar);
  b->SetThumbSize(80);
  b->SetMultiSelect(true);
  b->resize(w, h);
  TPxBitmap pic;
  pic.Allocate(40, 30, px24RGB);
  for (int y = 0; y < 30; ++y) {
    auto* row = static_cast<uint8_t*>(pic.GetScanLine(y));
    // Three equal bytes per pixel give a grey that goes from 40 in the top row to 69 in the bottom
    // one.
    for (int x = 0; x < 40 * 3; ++x) row[x] = static_cast<uint8_t>(40 + y);
  }
  // The name becomes caption 0, which Order() and Selected() read back. Names repeat after Z, so
  // tests with more than 26 thumbs go by index instead.
  for (int i = 0; i < n; ++i) b->Add_a_Thumb(&pic, std::string(1, static_cast<char>('A' + i % 26)), nullptr, -1);
  // The grid is laid out here, so positions asked of the control are valid once it is returned.
  b->RefreshDisplay();
  return b;
}

std::string Order(const TThumbsBrowser& b) {
  std::string s;
  for (TThumbEx* t : b.VisibleThumbs()) s += t->Captions().Strings(0);
  return s;
}
// The letters come in the order of selection, not of the grid: clicking C, A, B gives "CAB".
std::string Selected(const TThumbsBrowser& b) {
  std::string s;
  for (TThumbEx* t : b.SelectedThumbs()) s += t->Captions().Strings(0);
  return s;
}

// The result is in the control's own coordinates and follows the scroll position, so take it again
// after scrolling or a new layout.
QPoint Centre(const TThumbsBrowserControl& b, int idx) {
  const TRect r = b.RectThumb2Browser(idx);
  return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}
// A drop on this half of a thumb in another browser puts the thumbs before it.
QPoint LeftHalf(const TThumbsBrowserControl& b, int idx) {
  const TRect r = b.RectThumb2Browser(idx);
  return QPoint(r.Left + 10, (r.Top + r.Bottom) / 2);
}

}  // namespace

TEST(ThumbsBrowserLayout, GridTable) {
  struct Case {
    int thumbs, width, height;
    // Columns are the cells that fit the width, but no more than there are thumbs. The margin is
    // half of what is left over: for two thumbs, (500 - 2 × 112) / 2 = 138.
    int columns, rows, margin;
    bool bar;
  };
  const Case cases[] = {
      {40, 500, 300, 4, 10, 17, true},    // the bar takes 17: (483 - 448) div 2
      {4, 500, 300, 4, 1, 26, false},     // everything fits: (500 - 448) div 2
      {2, 500, 300, 2, 1, 138, false},    // fewer thumbs than columns: centred
      {8, 500, 230, 4, 2, 26, false},     // 2 rows × 112 + spacing 6 = 230 exactly: no bar
      {8, 500, 229, 4, 2, 17, true},      // one pixel short: the bar appears
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.thumbs << " thumbs " << c.width << "x" << c.height);
    auto b = MakeBrowser(c.thumbs, c.width, c.height);
    EXPECT_EQ(b->CellWidth(), 112);
    EXPECT_EQ(b->CellHeight(), 112);
    EXPECT_EQ(b->NColumns(), c.columns);
    EXPECT_EQ(b->NRows(), c.rows);
    EXPECT_EQ(b->Margin(), c.margin);
    EXPECT_EQ(b->ScrollBarNeeded(), c.bar);
    EXPECT_EQ(b->Scroller()->minimum(), 0);
    // The bar's range is the same for every grid, with or without need of a bar. Its position is a
    // share of the scrollable height and not a pixel count, so scroll tests allow a pixel of
    // rounding.
    EXPECT_EQ(b->Scroller()->maximum(), 10000000);
  }
}

TEST(ThumbsBrowserLayout, ScrollingStopsAtTheLastPageAndHitTests) {
  auto b = MakeBrowser(40, 500, 300);
  // Hit tests and coordinates at the top.
  EXPECT_EQ(b->GetThumbIdxbyMousexy(17 + 5, 5), 0);
  // Point (130, 113): (130 - 17) / 112 is column 1 and 113 / 112 is row 1, so the index is 1 × 4 +
  // 1 = 5.
  EXPECT_EQ(b->GetThumbIdxbyMousexy(17 + 112 + 1, 112 + 1), 5);
  EXPECT_EQ(b->GetThumbIdxbyMousexy(5, 5), -1);  // in the margin
  EXPECT_EQ(b->XThumb2Browser(0, 5), 17 + 112 + 6);
  EXPECT_EQ(b->YThumb2Browser(0, 5), 112 + 6);
  // The conversions must undo each other for the same thumb index, since the index says which cell
  // the offset counts from.
  EXPECT_EQ(b->XBrowser2Thumb(b->XThumb2Browser(7, 5), 5), 7);
  EXPECT_EQ(b->YBrowser2Thumb(b->YThumb2Browser(9, 5), 5), 9);
  EXPECT_EQ(b->TopDisplayedThumbIdx(), 0);

  // The bar at its maximum shows the last page: the last row ends at the display's bottom.
  b->SetScrollBarPosition(b->Scroller()->maximum());
  const int64_t p = b->VirtualPosition();
  // Ten rows of 112 less the 300 visible pixels: the furthest scroll is 820.
  EXPECT_NEAR(static_cast<double>(p), 10 * 112 - 300, 1.0);
  const TRect last = b->RectThumb2Browser(39);
  EXPECT_NEAR(last.Bottom + 6, 300, 1);
  EXPECT_EQ(b->BottomDisplayedThumbIdx(), 39);
  EXPECT_EQ(b->GetThumbIdxbyMousexy(last.Left + 2, last.Top + 2), 39);

  // The wheel scrolls half a cell; Home goes back to the top.
  b->SetScrollBarPosition(0);
  // An angle delta of -120 is one notch of a common wheel, towards the user. Half of a 112-pixel
  // cell makes 56.
  QWheelEvent down(QPointF(50, 50), b->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(b.get(), &down);
  EXPECT_NEAR(static_cast<double>(b->VirtualPosition()), 56, 1.0);
  QTest::keyClick(b.get(), Qt::Key_Home);
  EXPECT_EQ(b->VirtualPosition(), 0);
}

TEST(ThumbsBrowserLayout, NoThumbsAndHorizontal) {
  auto b = MakeBrowser(0, 300, 200);
  EXPECT_FALSE(b->ScrollBarNeeded());
  EXPECT_EQ(b->GetThumbIdxbyMousexy(10, 10), -1);
  // Without thumb 0 there is no cell to count from, so the answer is -1 and not an offset.
  EXPECT_EQ(b->XBrowser2Thumb(10, 0), -1);
  // The wheel does nothing without the bar.
  QWheelEvent down(QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(b.get(), &down);
  EXPECT_EQ(b->VirtualPosition(), 0);

  auto h = MakeBrowser(10, 300, 400);
  // No RefreshDisplay follows: changing the orientation must lay out the grid by itself.
  h->SetBrowsingOrientation(tbo_horz);
  EXPECT_EQ(h->NRows(), 1);
  EXPECT_EQ(h->NColumns(), 10);
  EXPECT_EQ(h->BrowserDisplay().Height(), 112);  // one cell high in a taller control
  EXPECT_TRUE(h->ScrollBarNeeded());
  // Ten cells take 1120 of 300 pixels, so no margin is left, and x = 227 falls in cell 227 / 112 =
  // 2.
  EXPECT_EQ(h->GetThumbIdxbyMousexy(112 * 2 + 3, 20), 2);
}

TEST(ThumbsBrowserLayout, TransactionHoldsThePaint) {
  auto b = MakeBrowser(3, 500, 300);
  b->OpenThumbsTransaction();
  // Eight thumbs would fill four columns, so a count still at 3 shows that the old layout stands.
  for (int i = 0; i < 5; ++i) b->NewThumbAt(true, true, -1);
  b->RefreshDisplay();
  EXPECT_EQ(b->NColumns(), 3);  // not laid out again inside the transaction
  b->CloseThumbsTransaction();
  EXPECT_EQ(b->NColumns(), 3);  // closing does not repaint by itself
  b->RefreshDisplay();
  EXPECT_EQ(b->NColumns(), 4);
}

TEST(ThumbsBrowserMouse, PlainCtrlAndShiftClicks) {
  auto b = MakeBrowser(8, 500, 300);
  std::vector<int> clicked;
  b->OnThumbClicked = [&](TThumbEx*, int32_t i) { clicked.push_back(i); };
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::NoModifier, Centre(*b, 2));
  EXPECT_EQ(Selected(*b), "C");
  EXPECT_EQ(b->SelectedIndex(), 2);
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::ShiftModifier, Centre(*b, 5));
  EXPECT_EQ(Selected(*b), "CDEF");
  // The range starts again from C, the last thumb clicked without Shift, and replaces the earlier
  // range. Were the anchor moved by the Shift click on F, this would give "DEF".
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::ShiftModifier, Centre(*b, 3));
  EXPECT_EQ(Selected(*b), "CD");
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::ControlModifier, Centre(*b, 7));
  EXPECT_EQ(Selected(*b), "CDH");
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::ControlModifier, Centre(*b, 2));  // toggles off
  EXPECT_EQ(Selected(*b), "DH");
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::NoModifier, Centre(*b, 7));  // plain: only it
  EXPECT_EQ(Selected(*b), "H");
  // Each click is reported once, the one that deselects a thumb included.
  EXPECT_EQ(clicked, (std::vector<int>{2, 5, 3, 7, 2, 7}));
  EXPECT_EQ(b->LastClickedThumb(), b->Thumbat(7));

  // Without MultiSelect, Ctrl does nothing special.
  b->SetMultiSelect(false);
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::ControlModifier, Centre(*b, 1));
  EXPECT_EQ(Selected(*b), "B");
}

TEST(ThumbsBrowserMouse, CheckBoxClickKeepsTheSelection) {
  auto b = MakeBrowser(4, 500, 300);
  b->SetShowCheckBoxes(true);
  // The check box gets its place when the thumbs are drawn, so refresh before reading its
  // rectangle.
  b->RefreshDisplay();
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::NoModifier, Centre(*b, 0));
  const TThumbEx* t = b->Thumbat(2);
  ASSERT_TRUE(t->Checked());
  const TRect cb = t->CheckBoxRect();
  ASSERT_GT(cb.Right, cb.Left);
  // CheckBoxRect counts from the thumb's own corner, while the mouse needs the control's
  // coordinates.
  const QPoint at(b->XThumb2Browser((cb.Left + cb.Right) / 2, 2), b->YThumb2Browser((cb.Top + cb.Bottom) / 2, 2));
  QTest::mouseClick(b.get(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_FALSE(b->Thumbat(2)->Checked());
  EXPECT_EQ(Selected(*b), "A");
}

TEST(ThumbsBrowserDrag, FivePixelsDoNotStartADragSixDo) {
  auto b = MakeBrowser(5, 600, 300);
  b->SetEnable_MoveThumbs(true);
  // One handler serves all browsers and outlives each test, so a drag left active would leak into
  // the next one.
  auto& h = TThumbsBrowser_DragDropHandler::Instance();
  const QPoint p = Centre(*b, 0);
  QTest::mousePress(b.get(), Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseMove(b.get(), p + QPoint(5, 0));
  EXPECT_FALSE(h.DraggingActive());
  // Both moves are measured from the press point, so this one is 6 pixels away, not the distance
  // from the previous move.
  QTest::mouseMove(b.get(), p + QPoint(0, 6));
  EXPECT_TRUE(h.DraggingActive());
  EXPECT_EQ(h.DragRequest_Sender(), b.get());
  EXPECT_EQ(Selected(*b), "A");  // dragging an unselected thumb makes it the only selection
  // The drag is dropped before the button goes up, so the release has nothing to carry out.
  h.ResetDragDrop();
  QTest::mouseRelease(b.get(), Qt::LeftButton, Qt::NoModifier, p + QPoint(0, 6));
  EXPECT_FALSE(h.DraggingActive());
}

TEST(ThumbsBrowserDrag, MovesWithinOneBrowser) {
  struct Case {
    int dropOn;  // left half of this thumb; -1: past the last thumb
    // The orders are those of taking A and B out, which leaves CDE, and putting them in at the
    // drop index: index 3 is the end, index 2 is before E.
    const char* order;
  };
  const Case cases[] = {{3, "CDEAB"}, {2, "CDABE"}, {-1, "CDEAB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropOn);
    auto b = MakeBrowser(5, 700, 200);  // one row of five (112 × 5 = 560)
    b->SetEnable_MoveThumbs(true);
    int after = 0;
    b->OnAfterNativeDragDrop = [&](TObject*) { ++after; };
    QTest::mouseClick(b.get(), Qt::LeftButton, Qt::NoModifier, Centre(*b, 0));
    QTest::mouseClick(b.get(), Qt::LeftButton, Qt::ControlModifier, Centre(*b, 1));
    ASSERT_EQ(Selected(*b), "AB");
    const QPoint from = Centre(*b, 1);
    const QPoint to = c.dropOn >= 0 ? LeftHalf(*b, c.dropOn) : QPoint(b->RectThumb2Browser(4).Right + 20, from.y());
    // Pressing on B, which is already selected, must not reduce the selection to B, or A would
    // stay behind.
    QTest::mousePress(b.get(), Qt::LeftButton, Qt::NoModifier, from);
    // This move passes the drag threshold and starts the drag; the next one sets the drop place.
    QTest::mouseMove(b.get(), from + QPoint(20, 0));
    QTest::mouseMove(b.get(), to);
    QTest::mouseRelease(b.get(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(Order(*b), c.order);
    // The event comes once per drop, not once per moved thumb.
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(TThumbsBrowser_DragDropHandler::Instance().DraggingActive());
    // Only the visible order moved: the absolute order is as listed.
    EXPECT_EQ(b->Thumbat_AbsoluteIdx(0)->Captions().Strings(0), "A");
  }
}

TEST(ThumbsBrowserDrag, CopiesIntoAnotherBrowserInSelectionOrder) {
  for (bool ctrl : {false, true}) {
    SCOPED_TRACE(ctrl);
    auto src = MakeBrowser(5, 700, 200);
    auto dst = MakeBrowser(3, 700, 200);
    QTest::mouseClick(src.get(), Qt::LeftButton, Qt::NoModifier, Centre(*src, 2));
    QTest::mouseClick(src.get(), Qt::LeftButton, Qt::ControlModifier, Centre(*src, 0));
    QTest::mouseClick(src.get(), Qt::LeftButton, Qt::ControlModifier, Centre(*src, 1));
    ASSERT_EQ(Selected(*src), "CAB");
    auto& h = TThumbsBrowser_DragDropHandler::Instance();
    // The handler is called directly, in the order the mouse would cause: start, drag over, drop.
    // No pointer has to travel between two windows.
    h.NotifyStartDragRequest(src.get(), Centre(*src, 1));
    h.NotifyDragOverRequest(dst.get(), LeftHalf(*dst, 1));
    h.DoDragDrop(ctrl);
    // CAB goes before B of the target's ABC: A, CAB, BC. With Ctrl the source keeps its five
    // thumbs, without it the three leave; its selection is emptied in both cases.
    EXPECT_EQ(Order(*dst), "ACABBC");
    EXPECT_EQ(Order(*src), ctrl ? "ABCDE" : "DE");
    EXPECT_EQ(Selected(*src), "");
    EXPECT_EQ(dst->ThumbsCount_Total(), 6);
    // Thumbs dropped at a chosen place break the sort order, so the target no longer counts as
    // sorted.
    EXPECT_FALSE(dst->Sort_Updated());
    // The copies belong to the target: selecting there keeps the target's lists.
    dst->DeselectAllThumbs();
    dst->SelectThumb(1);
    EXPECT_EQ(Selected(*dst), "C");
    EXPECT_EQ(Selected(*src), "");
  }
}

TEST(ThumbsBrowserSelection, FindNearestAndRanges) {
  auto b = MakeBrowser(9, 500, 300);
  // New thumbs start checked, so clear them all first to leave just 3 and 7 marked.
  b->CheckMarkAllThumbsNoUpdate(false);
  b->CheckMarkThumbNoUpdate(3, true);
  b->CheckMarkThumbNoUpdate(7, true);
  struct Case {
    int idx;
    TTB_Browser_PickCondition cond;
    int expect;
  };
  // From 5, thumbs 3 and 7 are both two away and the lower index wins; from 6, thumb 7 is nearer.
  // A start outside 0 to 8 gives -1, as does a condition that no thumb meets.
  const Case cases[] = {{5, IfChecked, 3}, {6, IfChecked, 7}, {3, IfChecked, 3}, {0, IfChecked, 3},
                        {9, IfChecked, -1}, {-1, IfNo_condition, -1}, {4, IfSelected, -1}, {4, IfNo_condition, 4}};
  for (const Case& c : cases) EXPECT_EQ(b->FindNearest(c.idx, c.cond), c.expect) << c.idx;
  // The ends may come in either order: 6 to 2 selects C, D, E, F and G.
  b->SelectThumbsRangeNoUpdate(6, 2);
  EXPECT_EQ(b->SelectedCount(), 5);
  b->InvertSelectionThumbsRangeNoUpdate(5, 8);
  EXPECT_EQ(Selected(*b), "CDEHI");
  b->RotateAllThumbsNoUpdate(tRmLeft);
  EXPECT_EQ(b->RotatedCount(), 9);
  // Setting the rotation back to none takes the thumb off the rotated list.
  b->MarkRotatedThumbNoUpdate(0, TRmNone);
  EXPECT_EQ(b->RotatedCount(), 8);
  // Deleting the anchor leaves none; deleting another selected thumb keeps it.
  b->DeselectAllThumbsNoUpdate();
  b->SelectThumbNoUpdate(1);
  b->SelectThumbNoUpdate(4);
  EXPECT_EQ(b->SelectedIndex(), 4);
  b->Delete_a_Thumb(1);
  // The anchor is still the same thumb, which moved from 4 to 3 when thumb 1 went.
  EXPECT_EQ(b->SelectedIndex(), 3);
  b->Delete_a_Thumb(3);
  EXPECT_EQ(b->SelectedIndex(), -1);
}
