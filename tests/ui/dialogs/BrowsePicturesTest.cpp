// The browse pictures window opened from File > Browse Pictures: its settings, sorting, searching,
// favourites, folder changes, and opening the selected pictures as projects.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <thread>

#include "DialogsTestEnv.h"
#include "browser/ThumbsLoader.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/UReg.h"
#include "imaging/io/PixoIO.h"
#include "platform/Messages.h"
#include "ui/dialogs/FrmBrowsePictures.h"

namespace fs = std::filesystem;

namespace {

bool WaitFor(const std::function<bool()>& Done, int Ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void WritePng(const std::string& f, uint8_t shade) {
  TPxBitmap b;
  b.Allocate(24, 16, px24RGB);
  for (int y = 0; y < 16; ++y) {
    auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int x = 0; x < 24 * 3; ++x) r[x] = shade;
  }
  auto io = TPixoIO::CreateFromBitmap(&b);
  io->SaveToFile(f);
}

std::vector<std::string> VisibleNames(TThumbsBrowserControl* b) {
  std::vector<std::string> n;
  for (TThumbEx* t : b->VisibleThumbs()) n.push_back(t->SourceFileNameShort());
  return n;
}

}  // namespace

class BrowsePicturesTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    Reg_DeleteKey("TFormBrowsePictures");
    folder_ = root_ + "pics/";
    fs::create_directories(folder_);
    int i = 0;
    for (const char* n : {"AB1.png", "abc.png", "cab.png", "zz.png"}) WritePng(folder_ + n, uint8_t(40 * ++i));
  }
  void TearDown() override {
    if (TFormBrowsePictures* f = TopLevel<TFormBrowsePictures>()) f->close();
    Reg_DeleteKey("TFormBrowsePictures");
    DialogsTestEnv::TearDown();
  }
  TFormBrowsePictures* Open() {
    Trigger("MenuItem_File_Browse");
    return TopLevel<TFormBrowsePictures>();
  }
  static bool Loaded(TFormBrowsePictures* f, int n) {
    return WaitFor([&] {
      TThumbsBrowserControl* b = f->ThumbsBrowser1;
      return b->ThumbsCount_Total() == n && b->Loader() && b->Loader()->Finished();
    });
  }
  std::string folder_;
};

TEST_F(BrowsePicturesTest, FirstStartDefaultsAndSortChoice) {
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->LSlider1->value(), 100);
  EXPECT_EQ(f->ThumbsBrowser1->ThumbSize(), 100u);
  EXPECT_TRUE(f->CheckBox_Name->isChecked());
  EXPECT_TRUE(f->CheckBox_Date->isChecked());
  EXPECT_FALSE(f->CheckBox_Size->isChecked());
  EXPECT_FALSE(f->CheckBox_Orientation->isChecked());
  EXPECT_TRUE(f->ThumbsBrowser1->ShowCaptions());
  EXPECT_EQ(f->ComboBox_Sortby->currentIndex(), 0);
  EXPECT_EQ(f->ThumbsBrowser1->SortType(), stNameNaturalA);
  EXPECT_EQ(f->Favorites().Count(), 0);
  f->close();

  struct Case {
    int stored, index;
    TTB_Browser_SortType sort;
  };
  for (const Case& c : {Case{12, 7, stFileTypeD}, Case{-3, 0, stNameNaturalA}, Case{3, 3, stDateD}}) {
    Reg_WriteInteger("TFormBrowsePictures", "Sortby", c.stored);
    f->ReadBrowseSettings();
    EXPECT_EQ(f->ComboBox_Sortby->currentIndex(), c.index) << c.stored;
    EXPECT_EQ(f->ThumbsBrowser1->SortType(), c.sort) << c.stored;
  }
  // Captions: "Size" alone shows size and dimensions; no box turns captions off.
  f->CheckBox_Name->setChecked(false);
  f->CheckBox_Date->setChecked(false);
  QTest::mouseClick(f->CheckBox_Size, Qt::LeftButton);
  EXPECT_TRUE(f->ThumbsBrowser1->ShowCaptions());
  EXPECT_EQ(f->ThumbsBrowser1->ThumbCaption_Settings() & (cap_ShowFileName | cap_ShowDateTime | cap_ShowFileSize | cap_ShowDimensions),
            cap_ShowFileSize | cap_ShowDimensions);
  QTest::mouseClick(f->CheckBox_Size, Qt::LeftButton);
  EXPECT_FALSE(f->ThumbsBrowser1->ShowCaptions());
}

TEST_F(BrowsePicturesTest, BrowsesSearchesAndRefreshesTheSameFolder) {
  Reg_WriteString("TFormBrowsePictures", "BrowseFolder", folder_);
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Loaded(f, 4));
  EXPECT_EQ(f->CurrentFolder(), folder_);
  TThumbsBrowserControl* b = f->ThumbsBrowser1;
  EXPECT_EQ(VisibleNames(b), (std::vector<std::string>{"AB1.png", "abc.png", "cab.png", "zz.png"}));
  QTest::keyClicks(f->Edit_search, "ab");
  EXPECT_EQ(VisibleNames(b), (std::vector<std::string>{"AB1.png", "abc.png"}));
  QTest::mouseClick(f->Button_Reset, Qt::LeftButton);
  EXPECT_EQ(b->ThumbsCount(), 4);
  // Showing the same folder again refreshes: the thumbs stay (no clearing).
  TThumbEx* first = b->Thumbat(0);
  f->ChangeFolder(folder_, true);
  ASSERT_TRUE(Loaded(f, 4));
  EXPECT_EQ(b->Thumbat_AbsoluteIdx(0), first);
  // A click selects; "Load" opens the selection as a project and closes the window.
  W->InitializeInstance();
  WireProjectsShell();
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->XThumb2Browser(20, 3), b->YThumb2Browser(20, 3)));
  ASSERT_EQ(b->SelectedCount(), 1);
  QTest::mouseClick(f->Button_Load, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return ProjectsShell->Numproj() == 1; }));
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(Reg_ReadString("TFormBrowsePictures", "BrowseFolder", ""), folder_);
}

TEST_F(BrowsePicturesTest, FavouritesKeepTheTenLatest) {
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 12; ++i) {
    const std::string d = root_ + "fav" + std::to_string(i) + "/";
    fs::create_directories(d);
    f->ChangeFolder(d, true);
    f->AddCurrentFolderToFavorites();
  }
  EXPECT_EQ(f->menu_Shortcuts_Favorites->actions().size(), 10);
  EXPECT_EQ(f->menu_Shortcuts_Favorites->actions().front()->text(), "fav11");
  f->RebuildFavoritesMenu();
  EXPECT_EQ(f->menu_Shortcuts_Favorites->actions().size(), 10);
  f->close();
  f->ReadBrowseSettings();
  ASSERT_EQ(f->Favorites().Count(), 10);
  EXPECT_EQ(f->Favorites().Strings(0), root_ + "fav11/");
  EXPECT_EQ(f->Favorites().Strings(9), root_ + "fav2/");
  // Escape with nothing running still says so.
  f->Launch();
  asked_.clear();
  QTest::keyClick(f, Qt::Key_Escape);
  EXPECT_EQ(asked_, std::vector<std::string>{"aborted"});
}

TEST(BrowsePicturesLogic, SortIndexesAndSearch) {
  EXPECT_EQ(BrowsePictures_SortTypeOfIndex(6), stFileTypeA);
  EXPECT_EQ(BrowsePictures_SortTypeOfIndex(-1), stNameA);
  EXPECT_TRUE(BrowsePictures_SearchAccepts("AB1.jpg", "ab"));
  EXPECT_TRUE(BrowsePictures_SearchAccepts("abc.png", "ab"));
  EXPECT_FALSE(BrowsePictures_SearchAccepts("cab.jpg", "ab"));
  EXPECT_FALSE(BrowsePictures_SearchAccepts("a", "ab"));
  EXPECT_TRUE(BrowsePictures_SearchAccepts("x", ""));
}
