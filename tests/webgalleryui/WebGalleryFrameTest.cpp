// The web album builder's frame and window driven by clicks and keys: importing, ordering, titles,
// the settings that make pictures be written again, "Go!", and the window's project folder.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "TestFiles.h"
#include "editor/core/UReg.h"
#include "webgalleryui/FrmWebGallery.h"
#include "webgalleryui/WebGalleryFrame.h"

namespace fs = std::filesystem;

namespace {

// Drives a real album builder frame through focus, keys and mouse clicks, then checks both the
// widgets and the album model behind them. Each test gets its own folder with three sample
// pictures, and the frame's questions and its request to open the finished site go to recording
// callbacks instead of dialogs or a browser. Folder listing finishes later, so the helpers wait
// for it before a test reads the list. Grid row 0 is the header, so picture n of the model appears
// in row n + 1. A last test covers the surrounding window, its lifetime and the project folder it
// remembers.
class WebGalleryFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep test processes running at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("wgframe-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "pics");
    fs::create_directories(root_ / "temp");
    // The copies begin with a, b and c, which fixes the expected list order and lets a test
    // describe the order by first letters.
    fs::copy_file(TestDataPath("pillow/flower.jpg"), root_ / "pics/a flower.jpg");
    fs::copy_file(TestDataPath("pillow/hopper.png"), root_ / "pics/b hopper.png");
    fs::copy_file(TestDataPath("pillow/pil_sample_rgb.jpg"), root_ / "pics/c sample.jpg");
    frame_ = std::make_unique<TWebGalleryFrame>();
    frame_->SetTempDir((root_ / "temp").string());
    frame_->Album().BuiltinRepositoryDir = (TestsDir().parent_path() / "share/zarvo-lumigrafter/Web_Repository").string();
    frame_->Album().OnOpenSite = [this](const std::string& f) { opened_.push_back(f); };
    // Answers at once with answer_, mrYes unless a test changes it, so a modal question can't
    // block the run.
    frame_->OnAsk = [this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      asked_.push_back(m);
      return answer_;
    };
    frame_->show();
    frame_->activateWindow();
    // Keyboard focus is given only in an active window, and the helpers below depend on focus.
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
  }
  void TearDown() override {
    // The frame goes first, while the folders it works with still exist.
    frame_.reset();
    fs::remove_all(root_);
  }
  std::string Pic(const char* Name) const { return (root_ / "pics" / Name).string(); }
  // Buttons and check boxes are pressed with the space key: quick mouse clicks on neighbouring
  // widgets would be taken for double clicks.
  void Click(QWidget* W) {
    W->setFocus();
    QTest::keyClick(W, Qt::Key_Space);
  }
  // An action can't take focus itself, so the key goes to the button that the toolbar made for it.
  void ClickAction(QAction* A) { Click(frame_->ToolBar1->widgetForAction(A)); }
  // Lists the folder through the shell tree and waits for the import list.
  void ListFolder() {
    frame_->SetImportFolder((root_ / "pics").string());
    // A failed assertion in a helper leaves only that helper; the test goes on and fails at its
    // next checks.
    ASSERT_TRUE(QTest::qWaitFor([this] { return frame_->ListBox_ViewFiles->count() == 3; }, 10000));
  }
  // The filter list reloads the folder.
  void Reload() {
    // Emptied first, otherwise the three old rows would satisfy the wait below before the reload
    // has happened.
    frame_->ListBox_ViewFiles->clear();
    frame_->CB_FileFilter->setFocus();
    // On a closed combo box this key selects the next entry, and that change triggers the reload.
    // Each call therefore moves one filter further, and that filter must still list all three
    // pictures.
    QTest::keyClick(frame_->CB_FileFilter, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([this] { return frame_->ListBox_ViewFiles->count() == 3; }, 10000));
  }
  std::vector<bool> Checks() const {
    std::vector<bool> v;
    for (int i = 0; i < frame_->ListBox_ViewFiles->count(); ++i)
      v.push_back(frame_->ListBox_ViewFiles->item(i)->checkState() == Qt::Checked);
    return v;
  }
  void SelectRow(int Row) {
    QTableWidget* g = frame_->StringGrid1;
    // The rectangle is in viewport coordinates, so the click has to go to the viewport, not to the
    // table itself.
    const QRect r = g->visualItemRect(g->item(Row, 0));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
  }
  void TypeTitle(int Row, const std::string& Text) {
    QTableWidget* g = frame_->StringGrid1;
    g->setFocus();
    g->setCurrentCell(Row, 1);
    QTest::keyClick(g, Qt::Key_F2);
    // The cell editor takes the focus when it opens. If F2 opened none, the grid would still have
    // it, and the assertion stops before keys are sent to the wrong widget.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && editor != g && qobject_cast<QLineEdit*>(editor));
    // Selects the old title so that the typed text replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QString::fromStdString(Text));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the text and closes the editor through the event queue.
    QCoreApplication::processEvents();
    // Processing events may leave deferred deletions pending, so they are delivered explicitly.
    // The next call then doesn't meet the previous editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  fs::path root_;
  std::unique_ptr<TWebGalleryFrame> frame_;
  std::vector<std::string> asked_, opened_;
  int32_t answer_ = mrYes;
};

}  // namespace

TEST_F(WebGalleryFrameTest, ImportingTwiceAddsNothingAndAChangedFileIsCheckedAgain) {
  // Next without pictures says why.
  Click(frame_->btnNext);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "You have to Import at Least one file!");
  EXPECT_EQ(frame_->PageControl1->currentIndex(), 0);

  ListFolder();
  // Files not yet in the album arrive checked, ready to import.
  EXPECT_EQ(Checks(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(frame_->btnImportFiles->text(), "Import Checked Files (3)");
  Click(frame_->btnImportFiles);
  ASSERT_EQ(frame_->Album().WebPicList().size(), 3u);
  EXPECT_EQ(frame_->Album().WebPicList()[0].Title, "a flower");
  EXPECT_EQ(frame_->btnImportFiles->text(), "Import Checked Files (0)");
  // One header row and three pictures.
  EXPECT_EQ(frame_->StringGrid1->rowCount(), 4);
  EXPECT_TRUE(frame_->PageControl1->isTabVisible(1));

  Reload();
  // Imported files that haven't changed since come back unchecked.
  EXPECT_EQ(Checks(), (std::vector<bool>{false, false, false}));
  Click(frame_->btnCheckAll);
  // Even when the user checks them again, known files are matched to their existing entries and
  // not added twice.
  Click(frame_->btnImportFiles);
  EXPECT_EQ(frame_->Album().WebPicList().size(), 3u);

  // Stands in for a finished run, so that a cleared flag can be told from one that was never set.
  for (TWebPicItem& p : frame_->Album().WebPicList()) p.AlreadyProcessed = true;
  {
    // The inner block closes the stream before the time is changed below; a later flush would set
    // the file time again.
    std::ofstream f(Pic("b hopper.png"), std::ios::app | std::ios::binary);
    f << "changed";
  }
  // A whole hour makes the new time differ even where the file system stores times coarsely.
  fs::last_write_time(Pic("b hopper.png"), fs::last_write_time(Pic("b hopper.png")) + std::chrono::hours(1));
  Reload();
  EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false}));
  Click(frame_->btnImportFiles);
  EXPECT_EQ(frame_->Album().WebPicList().size(), 3u);
  EXPECT_TRUE(frame_->Album().WebPicList()[0].AlreadyProcessed);
  // Importing the changed file again updates its entry in place and clears only that picture's
  // flag.
  EXPECT_FALSE(frame_->Album().WebPicList()[1].AlreadyProcessed);
}

TEST_F(WebGalleryFrameTest, MovingKeepsTheEndsAndTitlesDecideTheThumbnailBox) {
  frame_->AddDroppedFiles({Pic("a flower.jpg"), Pic("b hopper.png"), Pic("c sample.jpg")});
  auto names = [this] {
    std::string s;
    for (const auto& p : frame_->Album().WebPicList()) s += p.FileName.substr(0, 1);
    return s;
  };
  SelectRow(1);
  ClickAction(frame_->btnMoveItemUp);
  // The first picture can't move up, nor the last one down; in both cases the order stays as it
  // was.
  EXPECT_EQ(names(), "abc");
  SelectRow(3);
  ClickAction(frame_->btnMoveItemDown);
  EXPECT_EQ(names(), "abc");
  SelectRow(2);
  ClickAction(frame_->btnMoveItemUp);
  EXPECT_EQ(names(), "bac");
  // The selection follows the moved picture from row 2 to row 1, so pressing the button again
  // would move the same picture.
  EXPECT_EQ(frame_->StringGrid1->currentRow(), 1);

  TWebPicList& L = frame_->Album().WebPicList();
  L[0].Title = std::string(10, 't');
  L[1].Title = std::string(90, 'u');
  // The titles were set in the model directly, so the grid has to be filled again before it is
  // edited.
  frame_->RefreshPicturesGrid();
  for (TWebPicItem& p : L) p.AlreadyProcessed = true;
  TypeTitle(1, std::string(120, 'T'));
  TypeTitle(2, std::string(110, 'U'));
  // Row 2 was edited last; row 1 is checked as well, to show that its typed text survived the
  // second edit.
  EXPECT_EQ(frame_->StringGrid1->item(2, 1)->text().toStdString(), std::string(110, 'U'));
  EXPECT_EQ(frame_->StringGrid1->item(1, 1)->text().toStdString(), std::string(120, 'T'));
  Click(frame_->btnNext);  // step 2 takes the typed titles over
  EXPECT_EQ(frame_->PageControl1->currentIndex(), 1);
  EXPECT_EQ(L[0].Title, std::string(120, 'T'));
  // Growing from 10 to 120 characters makes this picture be written again, while the change from
  // 90 to 110 below leaves the flag set.
  EXPECT_FALSE(L[0].AlreadyProcessed);
  EXPECT_EQ(L[1].Title, std::string(110, 'U'));
  EXPECT_TRUE(L[1].AlreadyProcessed);
}

TEST_F(WebGalleryFrameTest, SettingsThatRewriteThePictures) {
  frame_->AddDroppedFiles({Pic("a flower.jpg"), Pic("b hopper.png")});
  Click(frame_->btnNext);
  auto allProcessed = [this] {
    for (TWebPicItem& p : frame_->Album().WebPicList()) p.AlreadyProcessed = true;
  };
  // True only if no picture has the flag left. A false result means that at least one kept it, not
  // that all did.
  auto noneProcessed = [this] {
    for (const TWebPicItem& p : frame_->Album().WebPicList())
      if (p.AlreadyProcessed) return false;
    return true;
  };
  for (QCheckBox* c : {frame_->CB_FitPictoScreen, frame_->CB_PicsHaveBackground, frame_->CB_ThumbsHaveShadow}) {
    // Set again for each box, because the previous one has just cleared the flags.
    allProcessed();
    Click(c);
    EXPECT_TRUE(noneProcessed()) << c->objectName().toStdString();
  }
  // Titles under the thumbnails only change the pages.
  allProcessed();
  Click(frame_->CB_ThumbsTitles);
  EXPECT_FALSE(noneProcessed());
  // The thumbnail size.
  allProcessed();
  frame_->SE_ThumbSize->setFocus();
  QTest::keyClick(frame_->SE_ThumbSize, Qt::Key_Up);
  // One key press goes from the default 150 to 152, so the box counts in steps of 2.
  EXPECT_EQ(frame_->Album().AllSettings().ThumbSettings.Size, 152);
  EXPECT_TRUE(noneProcessed());
  // EXIF lines need the memo panel.
  Click(frame_->btnNext);
  Click(frame_->CB_ShowExif);
  EXPECT_TRUE(frame_->CB_ShowMemo->isChecked());
  EXPECT_TRUE(frame_->Album().AllSettings().AppearenceSettings.ShowMemo);
  // The dependency works in both directions: switching the memo panel off takes the EXIF lines
  // with it.
  Click(frame_->CB_ShowMemo);
  EXPECT_FALSE(frame_->CB_ShowExif->isChecked());
}

TEST_F(WebGalleryFrameTest, GoWritesTheAlbumAndTheProjectComesBack) {
  frame_->AddDroppedFiles({Pic("a flower.jpg"), Pic("b hopper.png")});
  Click(frame_->btnNext);
  frame_->DirectoryEdit1->setText(QString::fromStdString((root_ / "out").string()));
  frame_->Edit_AlbumTitle->selectAll();
  QTest::keyClicks(frame_->Edit_AlbumTitle, QStringLiteral("Summer & <Sea>"));
  Click(frame_->btnNext);
  // The same button starts the run on the last page, and its text shows which of the two it will
  // do.
  EXPECT_EQ(frame_->btnNext->text(), "Go!");
  QTest::keyClicks(frame_->Edit_PresentationText1, QStringLiteral("Hello \"all\""));
  Click(frame_->btnNext);
  // Checked without waiting, so the run has to be complete when the key press returns.
  ASSERT_FALSE(asked_.empty());
  EXPECT_NE(asked_.back().find("Created successfully"), std::string::npos) << asked_.back();
  // The run is over and done: the bar reads 100 %.
  EXPECT_GT(frame_->ProgressBar1->maximum(), 0);
  EXPECT_EQ(frame_->ProgressBar1->value(), frame_->ProgressBar1->maximum());
  // The title as a folder name safe on every common file system.
  const fs::path album = root_ / "out" / "Summer____Sea_";
  EXPECT_TRUE(fs::is_regular_file(album / "index.htm"));
  EXPECT_NE(ReadFileText(album / "presentation.htm").find("Summer &amp; &lt;Sea&gt;"), std::string::npos);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(frame_->btnNext->text(), "Go!");

  // Save and load through the project buttons.
  const std::string project = (root_ / "saved").string();
  // Returns a name without extension; the file is expected with ".wpf" added. The lambda refers to
  // project, which must outlive its use by both frames.
  frame_->OnAskProjectFile = [&](bool) { return project; };
  Click(frame_->btnSaveProject);
  ASSERT_TRUE(fs::is_regular_file(project + ".wpf"));
  TWebGalleryFrame other;
  other.OnAskProjectFile = [&](bool) { return project + ".wpf"; };
  other.BitBtn1->setFocus();
  QTest::keyClick(other.BitBtn1, Qt::Key_Space);
  EXPECT_EQ(other.Edit_AlbumTitle->text(), "Summer & <Sea>");
  ASSERT_EQ(other.Album().WebPicList().size(), 2u);
  // The flag is stored with the project, so an album reopened after a run doesn't count its
  // pictures as new.
  EXPECT_TRUE(other.Album().WebPicList()[0].AlreadyProcessed);
  EXPECT_EQ(other.StringGrid1->rowCount(), 3);
}

TEST(FormWebGallery, RemembersTheFolderOfTheOpenedProject) {
  const fs::path dir = fs::temp_directory_path() / ("wgform-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TWebAlbum a;
  a.SaveProject((dir / "p.wpf").string());
  {
    // Created with new and not deleted here, because the window deletes itself after closing.
    auto* f = new TFormWebGallery;
    EXPECT_EQ(f->windowTitle(), "Zarvo Web Album Builder v. 1.6");
    EXPECT_TRUE(f->WebGalleryFrame1->ProjectDialogFolder.empty());
    // The documents folder's "ZL_albums" is the default output folder.
    EXPECT_NE(f->WebGalleryFrame1->Album().AllSettings().AlbumSettings.OutputDir.find("ZL_albums/"), std::string::npos);
    // The callbacks hold references to these counters, so they share the block in which the test
    // waits for the window to disappear.
    int opened = 0, closed = 0;
    f->ONChildOpen = [&](TObject*) { ++opened; };
    f->OnChildClose = [&](TObject*) { ++closed; };
    f->show();
    f->WebGalleryFrame1->OnAskProjectFile = [&](bool) { return (dir / "p.wpf").string(); };
    QTest::mouseClick(f->WebGalleryFrame1->BitBtn1, Qt::LeftButton);
    // Becomes null when the window is destroyed, which allows the check without touching freed
    // memory.
    QPointer<TFormWebGallery> alive(f);
    f->close();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    // The window is still alive when close returns; the event loop has to run before it is
    // deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
    EXPECT_TRUE(alive.isNull());
  }
  // The folder of the opened project is stored with a final slash, and a new window starts from
  // that value.
  EXPECT_EQ(Reg_ReadString("TFormWebGallery", "LastProjectDir", ""), dir.string() + "/");
  TFormWebGallery g;
  EXPECT_EQ(g.WebGalleryFrame1->ProjectDialogFolder, dir.string() + "/");
  fs::remove_all(dir);
}
