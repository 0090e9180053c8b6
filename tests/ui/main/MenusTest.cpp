// Menu copies (popup menus made from menu branches) and the conversion of file dialog filters.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "FileFilters.h"
#include "FormMain_Zarvo.h"

namespace {

// A menu item with children: "Branch" holding "A", a separator and "B" with its own child "C".
struct Branch {
  QMenu root{QStringLiteral("Branch")};
  QAction* a = nullptr;
  QAction* b = nullptr;
  QAction* c = nullptr;
  int clicksA = 0, clicksC = 0;
  Branch() {
    a = root.addAction(QStringLiteral("A"));
    // Triggering a checkable action flips its check mark before the signal goes out, so one
    // trigger changes both isChecked and clicksA.
    a->setCheckable(true);
    a->setStatusTip(QStringLiteral("hint A"));
    // The lambdas capture this, so a Branch has to stay where it was built. The actions are owned
    // by root and its submenu, so these connections end together with the struct.
    QObject::connect(a, &QAction::triggered, [this] { ++clicksA; });
    root.addSeparator();
    QMenu* sub = root.addMenu(QStringLiteral("B"));
    // A submenu appears in its parent as an action. Keeping that action in b gives the tests the
    // item "B" itself, and b->menu() leads on to C.
    b = sub->menuAction();
    c = sub->addAction(QStringLiteral("C"));
    // A disabled action ignores trigger(), so clicksC stays 0 unless a test enables C first.
    c->setEnabled(false);
    QObject::connect(c, &QAction::triggered, [this] { ++clicksC; });
  }
};

TEST(Menus, FillPopupCopiesTheWholeBranchAndItsClicks) {
  Branch src;
  QMenu popup;
  // root hangs in no other menu, yet its menuAction() still stands for the item "Branch", so it
  // can be passed as the source item whose children are copied.
  TFormMain_Zarvo::Env_FillPopupFromMenu(&popup, src.root.menuAction());
  TFormMain_Zarvo::Env_FillPopupFromMenu(&popup, src.root.menuAction());  // refilled, not appended
  const QList<QAction*> items = popup.actions();
  // A, the separator and B make three; C counts in B's own submenu. Appending on the second fill
  // would give six.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), "A");
  EXPECT_EQ(items[0]->statusTip(), "hint A");
  EXPECT_TRUE(items[0]->isCheckable());
  EXPECT_TRUE(items[1]->isSeparator());
  // This has to be an ASSERT, because the next lines go through the submenu pointer.
  ASSERT_NE(items[2]->menu(), nullptr);
  ASSERT_EQ(items[2]->menu()->actions().size(), 1);
  QAction* copyOfC = items[2]->menu()->actions()[0];
  EXPECT_EQ(copyOfC->text(), "C");
  EXPECT_FALSE(copyOfC->isEnabled());

  // A copy runs the click of the item it copies, and is known by it.
  items[0]->trigger();
  // Triggering the copy reaches the source action: its counter goes from 0 to 1 and its own check
  // mark is set.
  EXPECT_EQ(src.clicksA, 1);
  EXPECT_TRUE(src.a->isChecked());
  EXPECT_EQ(TFormMain_Zarvo::Env_MenuItemClick(items[0]), src.a);
  EXPECT_EQ(TFormMain_Zarvo::Env_MenuItemClick(copyOfC), src.c);
  // A separator has no click to pass on, so the lookup yields null instead of the source
  // separator.
  EXPECT_EQ(TFormMain_Zarvo::Env_MenuItemClick(items[1]), nullptr);
}

TEST(Menus, CopyWithChildrenFillsOnlyTargetItemsOfTheSameClick) {
  Branch src;
  QMenu target;
  QAction* same = new QAction(QStringLiteral("old"), &target);
  // The clone also takes over the caption, so both items of target read "A" and differ just in the
  // click they run.
  TFormMain_Zarvo::Env_CloneMenuItem(same, src.a);  // runs A's click
  // This item is added before same, so a match by caption or by position would reach it first and
  // fail the checks below.
  QAction* other = target.addAction(QStringLiteral("A"));  // same caption, its own click
  target.addAction(same);
  // The source changes after the clone was made, so the new caption and state can reach same
  // through the copy call alone.
  src.a->setText(QStringLiteral("A renamed"));
  src.a->setEnabled(false);
  TFormMain_Zarvo::Env_CopyMenuItem(target.menuAction(), src.root.menuAction(), true);
  EXPECT_EQ(same->text(), "A renamed");
  EXPECT_FALSE(same->isEnabled());
  EXPECT_EQ(other->text(), "A");
  EXPECT_TRUE(other->isEnabled());
  // The source offers A, a separator and B. A finds its partner in same, while the other two have
  // none in target.
  EXPECT_EQ(target.actions().size(), 2);  // unmatched source children are skipped, none added
}

TEST(Menus, CloneReplacesTheTargetsChildren) {
  Branch src;
  QMenu holder;
  QAction* target = holder.addAction(QStringLiteral("target"));
  QMenu* old = new QMenu(&holder);
  old->addAction(QStringLiteral("stale 1"));
  old->addAction(QStringLiteral("stale 2"));
  target->setMenu(old);
  // This must precede the clone: a copy taken from the disabled C would be disabled too, and its
  // trigger would leave clicksC at 0.
  src.c->setEnabled(true);
  TFormMain_Zarvo::Env_CloneMenuItem(target, src.b);
  EXPECT_EQ(target->text(), "B");
  // The two stale entries are gone and the copy of C is the single child. Merging would give
  // three.
  ASSERT_EQ(target->menu()->actions().size(), 1);
  target->menu()->actions()[0]->trigger();
  EXPECT_EQ(src.clicksC, 1);
}

TEST(Menus, FilterListsBecomeQtFilters) {
  // The input alternates descriptions and patterns at each bar, with semicolons between patterns.
  // The Qt form puts the patterns in parentheses, separated by spaces, and joins filters with two
  // semicolons. In the "Images" row the pairs are Images, Nothing and Objects: Nothing has no
  // pattern and is dropped, as is the last description, which has no partner.
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"Zarvo 7 Projects|*.zlp", "Zarvo 7 Projects (*.zlp)"},
      {"All|*.tif;*.tiff|GIF|*.gif", "All (*.tif *.tiff);;GIF (*.gif)"},
      // a description with its own parentheses keeps them; the patterns come last
      {"TIFF Bitmap (TIF;TIFF)|*.tif;*.tiff", "TIFF Bitmap (TIF;TIFF) (*.tif *.tiff)"},
      // an empty pattern inside a list, a pair without patterns, a dangling description
      {"Images|*.raw;;*.psd|Nothing||Objects|*.obz|Dangling", "Images (*.raw *.psd);;Objects (*.obz)"},
      {"", ""},
  };
  // The streamed input names the failing row, since all rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(FileFilter_ToQt(c.In), c.Out) << c.In;
}

TEST(Menus, MailAttachmentKeepsListedExtensionsElsePng) {
  // The extension is compared without regard to case but kept as spelled, so "Scan.TIFF" stays
  // unchanged. One outside the list is replaced, "layers.psd" giving "layers.png", and a missing
  // one is added. The source folder is dropped in each row.
  const struct {
    const char* File;
    const char* Attachment;
  } cases[] = {
      {"/pics/Scan.TIFF", "/tmp/w/Scan.TIFF"}, {"/pics/holiday.Jpeg", "/tmp/w/holiday.Jpeg"},
      {"/pics/layers.psd", "/tmp/w/layers.png"}, {"/pics/noext", "/tmp/w/noext.png"},
      {"photo.gif", "/tmp/w/photo.gif"},
  };
  // The target folder is passed with its closing slash, and the expected names contain exactly one
  // slash at that place.
  for (const auto& c : cases)
    EXPECT_EQ(TFormMain_Zarvo::Email_AttachmentName(c.File, "/tmp/w/"), c.Attachment) << c.File;
}

TEST(Menus, WallpaperCommandsFollowTheDesktop) {
  using C = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(TFormMain_Zarvo::Wallpaper_Commands("ubuntu:GNOME", "/d/w.bmp"),
            (C{{"gsettings", {"set", "org.gnome.desktop.background", "picture-uri", "file:///d/w.bmp"}},
               {"gsettings", {"set", "org.gnome.desktop.background", "picture-uri-dark", "file:///d/w.bmp"}}}));
  EXPECT_EQ(TFormMain_Zarvo::Wallpaper_Commands("X-Cinnamon", "/d/w.bmp"),
            (C{{"gsettings", {"set", "org.cinnamon.desktop.background", "picture-uri", "file:///d/w.bmp"}}}));
  // This tool gets the plain path, not a file URI.
  EXPECT_EQ(TFormMain_Zarvo::Wallpaper_Commands("KDE", "/d/w.bmp"), (C{{"plasma-apply-wallpaperimage", {"/d/w.bmp"}}}));
  // An empty list means there is no command to run, for a missing desktop name as well as for an
  // unknown one.
  EXPECT_TRUE(TFormMain_Zarvo::Wallpaper_Commands("", "/d/w.bmp").empty());
  EXPECT_TRUE(TFormMain_Zarvo::Wallpaper_Commands("i3", "/d/w.bmp").empty());
}

}  // namespace
