/*
 * Builds small sets of thumbs in a TThumbsBrowser and checks what sorting, filtering, searching,
 * marking and deleting do to its lists. Most tests read the result as the visible names in order,
 * then check the anchor index and the counts, which must keep in step with the thumbs. The
 * expected orders include how ties come out, so a change of sort algorithm shows up here even when
 * the sort keys are right.
 */
#include <gtest/gtest.h>

#include "browser/ThumbsBrowser.h"

namespace {

// A browser holding thumbs made by code: name, date, size and kind per thumb.
struct TFixture {
  TThumbsBrowser b;
  // The folder "/f/" is put before the name, and Visible() reads the short name, so a test writes
  // and compares bare names. The browser hands back the thumb, which tests keep for later changes.
  TThumbEx* Add(const std::string& Name, double Date = 0, int64_t Size = 0, TTB_SourceType Kind = st_File) {
    TThumbEx* t = b.NewThumbAt(true, true, -1);
    t->SetSourceFileName("/f/" + Name);
    t->SetSourceFileDate(Date);
    t->SetSourceFileSize(Size);
    t->SetSourceType(Kind);
    return t;
  }
  std::string Visible() const {
    std::string s;
    for (TThumbEx* t : b.VisibleThumbs()) s += (s.empty() ? "" : " ") + t->SourceFileNameShort();
    return s;
  }
};

}  // namespace

TEST(ThumbsSortFilter, SortOrders) {
  struct Case {
    std::vector<std::string> names;
    TTB_Browser_SortType sort;
    // The visible order after the first and after the second sort by the same type. They differ
    // where keys tie: with stFileTypeD, b.png and a.PNG share a type whatever the letter case and
    // swap at each sort, while c.jpg stays last.
    std::string once, twice;
  } cases[] = {
      {{"A", "B", "C"}, stDateA, "C B A", "A B C"},  // equal dates: reversed at each sort
      {{"img10.jpg", "img2.jpg"}, stNameNaturalA, "img2.jpg img10.jpg", "img2.jpg img10.jpg"},
      {{"img2.jpg", "img10.jpg"}, stNameA, "img10.jpg img2.jpg", "img10.jpg img2.jpg"},
      {{"b.png", "a.PNG", "c.jpg"}, stFileTypeD, "a.PNG b.png c.jpg", "b.png a.PNG c.jpg"},
      {{"x", "y", "z"}, stCustom, "z y x", "x y z"},  // no handler: reversed at each sort
  };
  for (const Case& c : cases) {
    TFixture f;
    for (const std::string& n : c.names) f.Add(n);
    f.b.SetSortType(c.sort);
    EXPECT_EQ(f.Visible(), c.once) << c.once;
    f.b.SetSortType(c.sort);  // the same value sorts again
    EXPECT_EQ(f.Visible(), c.twice) << c.twice;
    EXPECT_TRUE(f.b.Sort_Updated());
  }
}

TEST(ThumbsSortFilter, SizesAreComparedNotSubtracted) {
  TFixture f;
  // 3000000000 does not fit a signed 32-bit integer, and the low 32 bits of 1LL << 40 are all
  // zero, so a difference cut to 32 bits would give a wrong order.
  f.Add("big", 0, 3000000000LL);
  f.Add("small", 0, 1);
  f.Add("huge", 0, 1LL << 40);
  f.b.SetSortType(stSizeA);
  EXPECT_EQ(f.Visible(), "small big huge");
  f.b.SetSortType(stSizeD);
  EXPECT_EQ(f.Visible(), "huge big small");
}

TEST(ThumbsSortFilter, FoldersFirstInBothDirections) {
  // The direction turns the order inside each group, folders and files, but the folder group stays
  // in front.
  for (TTB_Browser_SortType s : {stNameA, stNameD}) {
    TFixture f;
    f.b.SetFolderThumbs(true);
    f.Add("b.jpg");
    f.Add("zdir", 0, 0, st_Folder);
    f.Add("a.jpg");
    f.Add("adir", 0, 0, st_Folder);
    f.b.SortThumbs(sw_All, s);
    // "*.*" lets through adir and zdir too, although their names have no dot.
    f.b.ApplyFilter("*.*");
    EXPECT_EQ(f.Visible(), s == stNameA ? "adir zdir a.jpg b.jpg" : "zdir adir b.jpg a.jpg");
  }
}

TEST(ThumbsSortFilter, FilterHidesAndDeselects) {
  TFixture f;
  f.Add("a.jpg");
  TThumbEx* png = f.Add("b.png");
  f.Add("c.JPG");
  png->SetSelected(true);
  EXPECT_EQ(f.b.SelectedIndex(), 1);
  f.b.SetFilter("*.jpg");
  // The mask ignores letter case: "*.jpg" keeps c.JPG.
  EXPECT_EQ(f.Visible(), "a.jpg c.JPG");
  EXPECT_FALSE(png->Selected());
  EXPECT_EQ(f.b.SelectedCount(), 0);
  EXPECT_EQ(f.b.SelectedIndex(), -1);
  EXPECT_EQ(f.b.LastScrollTarget(), 0);
  f.b.SetFilter("*.*");
  EXPECT_EQ(f.Visible(), "a.jpg b.png c.JPG");
  // Showing the thumb again does not bring its selection back.
  EXPECT_FALSE(png->Selected());
  // "[*.*]" shows everything whatever mask the filter pass gets.
  f.b.SetFilter("[*.*]");
  f.b.ApplyFilter("*.gif");
  EXPECT_EQ(f.Visible(), "a.jpg b.png c.JPG");
  EXPECT_TRUE(f.b.Filter_Updated());
}

TEST(ThumbsSortFilter, SearchAndAnchor) {
  TFixture f;
  f.Add("a.jpg");
  TThumbEx* b = f.Add("b.jpg");
  f.Add("c.jpg");
  b->SetSelected(true);
  f.b.Search();  // no handler: nothing changes
  EXPECT_EQ(f.Visible(), "a.jpg b.jpg c.jpg");
  // The handler answers through its last parameter: true keeps the thumb visible, false hides it.
  f.b.OnItemSearchCompare = [](TThumbEx* t, int32_t, bool& r) { r = t->SourceFileNameShort() != "a.jpg"; };
  f.b.Search();
  EXPECT_EQ(f.Visible(), "b.jpg c.jpg");
  EXPECT_EQ(f.b.SelectedIndex(), 0);  // the anchor follows its thumb
  f.b.OnItemSearchCompare = [](TThumbEx*, int32_t, bool& r) { r = false; };
  f.b.Search();
  EXPECT_EQ(f.Visible(), "");
  EXPECT_EQ(f.b.SelectedIndex(), -1);
  EXPECT_EQ(f.b.LastScrollTarget(), 0);
}

TEST(ThumbsSortFilter, ListsFollowTheThumbs) {
  TFixture f;
  TThumbEx* a = f.Add("a");
  TThumbEx* b = f.Add("b");
  TThumbEx* c = f.Add("c");
  EXPECT_EQ(f.b.CheckedCount(), 3);
  c->SetChecked(false);
  EXPECT_EQ(f.b.CheckedCount(), 2);
  // Two rotations of one thumb must leave one entry in the rotated list, not two.
  b->SetRotated(tRmLeft);
  b->SetRotated(tRmRight);
  EXPECT_EQ(f.b.RotatedCount(), 1);
  a->SetSelected(true);
  c->SetSelected(true);
  EXPECT_EQ(f.b.SelectedIndex(), 2);
  // Deleting another selected thumb keeps the anchor on its thumb; deleting the anchor clears it.
  f.b.DeleteThumbAt(f.b.GetAbsoluteIdx(a));
  // The anchor is an index, so it drops from 2 to 1 when the thumb before c goes.
  EXPECT_EQ(f.b.SelectedIndex(), 1);
  EXPECT_EQ(f.b.Thumbat(f.b.SelectedIndex()), c);
  f.b.DeleteThumbAt(f.b.GetAbsoluteIdx(c));
  EXPECT_EQ(f.b.SelectedIndex(), -1);
  EXPECT_EQ(f.b.SelectedCount(), 0);
  EXPECT_EQ(f.b.CheckedCount(), 1);
  EXPECT_EQ(f.b.RotatedCount(), 1);
  // A new thumb goes before the visible thumb at the index.
  TThumbEx* d = f.b.NewThumbAt(true, false, 0);
  EXPECT_EQ(f.b.Thumbat(0), d);
  EXPECT_EQ(f.b.CheckedCount(), 1);
  EXPECT_THROW(f.b.SetMultiThread_Pool_Count(0), Exception);
  // The refused 0 must leave the earlier value in place.
  EXPECT_EQ(f.b.MultiThread_Pool_Count(), 4);
  EXPECT_THROW(f.b.SetMultiThread_Timeout(999), Exception);
}

TEST(ThumbsSortFilter, NewThumbMarks) {
  struct Case {
    TTB_SourceType kind;
    bool defaultChecked, folderBoxes, checked;
    // Each thumb starts with 15. A file keeps it, a folder comes down to 3 with folder boxes and
    // to 1 without, and st_FolderNav gets 1 and no check even with boxes on.
    TTB_Thumb_ShowSettings show;
  } cases[] = {
      {st_File, true, true, true, 15},      {st_File, false, true, false, 15},
      {st_FolderNav, true, true, false, 1}, {st_Folder, true, true, true, 3},
      {st_Folder, true, false, false, 1},
  };
  for (const Case& c : cases) {
    TThumbsBrowser b;
    b.SetThumbDefaultChecked(c.defaultChecked);
    b.SetFolderCheckBoxes(c.folderBoxes);
    TThumbEx t;
    t.SetSourceType(c.kind);
    t.SetShowSettings(15);
    b.ApplyNewThumbMarks(&t);
    EXPECT_EQ(t.Checked(), c.checked);
    EXPECT_EQ(t.ShowSettings(), c.show);
    EXPECT_EQ(b.CheckedCount(), c.checked ? 1 : 0);
  }
}

TEST(ThumbsSortFilter, TransactionsHoldBackPainting) {
  struct TPaintBrowser : TThumbsBrowser {
    int paints = 0;
    void PaintThumbs(bool) override { ++paints; }
  } b;
  b.OpenThumbsTransaction();
  b.SetShowCaptions(true);
  b.SetFilter("*.png");
  EXPECT_EQ(b.paints, 0);
  b.CloseThumbsTransaction();
  b.SetShowCaptions(false);
  // One paint in all for the close and the setting after it: changes held back are not painted one
  // by one later.
  EXPECT_EQ(b.paints, 1);
}
