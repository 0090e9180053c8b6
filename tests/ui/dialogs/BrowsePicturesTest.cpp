// The browse pictures window opened from File > Browse Pictures: its settings, sorting, searching,
// favourites, folder changes, and opening the selected pictures as projects.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <thread>

#include "DialogsTestEnv.h"
#include "browser/ThumbsLoader.h"
#include "browserui/ThumbsBrowserControl.h"
#include "browserui/ThumbsBrowser_InfoForm.h"
#include "editor/core/UReg.h"
#include "imaging/io/PixoIO.h"
#include "platform/Messages.h"
#include "ui/dialogs/FrmBrowsePictures.h"
#include "ui/dialogs/SI_PrintPrev_DLG.h"
#include "OutsideTool.h"
#include <QButtonGroup>
#include <QLabel>
#include <QPrinter>
#include <QSpinBox>
#include <QScreen>
#include <QGuiApplication>
#include <QAbstractButton>

namespace fs = std::filesystem;

namespace {

// Drives the real browse window through its menu command, widgets and stored settings, then reads
// the results back from the thumbs browser, the registry and printed PDFs. The fixture writes four
// small PNGs and clears the window's registry key, so a test that needs a folder stores it first,
// then opens the window and waits for loading to finish. Loading runs while events are handled, so
// waiting means polling a condition while pumping both Qt events and the program's own messages
// until a deadline. The condition is tested before the clock, so one that already holds succeeds
// without any delay.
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

// Fills each row with 24 * 3 = 72 equal bytes, so the picture is a flat grey whatever the channel
// order; the file type follows from the name given to SaveToFile.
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

// Names come in display order and only for thumbs that pass the current search, so one comparison
// checks both sorting and filtering.
std::vector<std::string> VisibleNames(TThumbsBrowserControl* b) {
  std::vector<std::string> n;
  for (TThumbEx* t : b->VisibleThumbs()) n.push_back(t->SourceFileNameShort());
  return n;
}

}  // namespace

class BrowsePicturesTest : public DialogsTestEnv {
protected:
  // The base goes first because root_ comes from it. The key is deleted before any window opens,
  // otherwise settings left by an earlier run would replace the first-start defaults.
  void SetUp() override {
    DialogsTestEnv::SetUp();
    Reg_DeleteKey("TFormBrowsePictures");
    folder_ = root_ + "pics/";
    fs::create_directories(folder_);
    int i = 0;
    // The shades are 40, 80, 120 and 160. The names serve the search test: two begin with "ab" in
    // different case, "cab" only contains it, and "zz" has no match at all.
    for (const char* n : {"AB1.png", "abc.png", "cab.png", "zz.png"}) WritePng(folder_ + n, uint8_t(40 * ++i));
  }
  // The window is closed before the key is deleted, so anything it stores while closing is removed
  // too and cannot reach the next test.
  void TearDown() override {
    if (TFormBrowsePictures* f = TopLevel<TFormBrowsePictures>()) f->close();
    Reg_DeleteKey("TFormBrowsePictures");
    DialogsTestEnv::TearDown();
  }
  // Returns null when the command brought up no window, so callers assert on the result before
  // using it.
  TFormBrowsePictures* Open() {
    Trigger("MenuItem_File_Browse");
    return TopLevel<TFormBrowsePictures>();
  }
  // Both conditions are needed: the total must match and the loader must be done with it. The
  // total ignores the search filter, and the loader pointer is tested first because there may be
  // none yet.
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
  // Closing only hides the window here; the same object is used for the rest of the test, so it
  // must not be deleted on close.
  f->close();

  struct Case {
    int stored, index;
    TTB_Browser_SortType sort;
  };
  // Stored values outside the list are brought to its nearest end: 12 becomes 7 and -3 becomes 0,
  // while 3 is kept. The sort type must follow the corrected index, not the stored number.
  for (const Case& c : {Case{12, 7, stFileTypeD}, Case{-3, 0, stNameNaturalA}, Case{3, 3, stDateD}}) {
    Reg_WriteInteger("TFormBrowsePictures", "Sortby", c.stored);
    f->ReadBrowseSettings();
    EXPECT_EQ(f->ComboBox_Sortby->currentIndex(), c.index) << c.stored;
    EXPECT_EQ(f->ThumbsBrowser1->SortType(), c.sort) << c.stored;
  }
  // Captions: "Size" alone shows size and dimensions; no box turns captions off.
  f->CheckBox_Name->setChecked(false);
  // Setting a box from code emits toggled but not clicked, so the captions are checked only after
  // the real click on Size that follows.
  f->CheckBox_Date->setChecked(false);
  QTest::mouseClick(f->CheckBox_Size, Qt::LeftButton);
  EXPECT_TRUE(f->ThumbsBrowser1->ShowCaptions());
  // The mask keeps just the four caption flags under test, so other bits in the settings cannot
  // affect the comparison.
  EXPECT_EQ(f->ThumbsBrowser1->ThumbCaption_Settings() & (cap_ShowFileName | cap_ShowDateTime | cap_ShowFileSize | cap_ShowDimensions),
            cap_ShowFileSize | cap_ShowDimensions);
  QTest::mouseClick(f->CheckBox_Size, Qt::LeftButton);
  EXPECT_FALSE(f->ThumbsBrowser1->ShowCaptions());
}

TEST_F(BrowsePicturesTest, BrowsesSearchesAndRefreshesTheSameFolder) {
  // The folder has to be stored before the window opens, since it is opened without being told
  // where to look.
  Reg_WriteString("TFormBrowsePictures", "BrowseFolder", folder_);
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Loaded(f, 4));
  EXPECT_EQ(f->CurrentFolder(), folder_);
  TThumbsBrowserControl* b = f->ThumbsBrowser1;
  EXPECT_EQ(VisibleNames(b), (std::vector<std::string>{"AB1.png", "abc.png", "cab.png", "zz.png"}));
  // The search matches the beginning of a name and ignores case: "AB1.png" and "abc.png" stay,
  // while "cab.png" goes although it contains "ab".
  QTest::keyClicks(f->Edit_search, "ab");
  EXPECT_EQ(VisibleNames(b), (std::vector<std::string>{"AB1.png", "abc.png"}));
  QTest::mouseClick(f->Button_Reset, Qt::LeftButton);
  // ThumbsCount follows the filter, unlike ThumbsCount_Total, so 4 here proves that the reset
  // brought the hidden thumbs back.
  EXPECT_EQ(b->ThumbsCount(), 4);
  // Showing the same folder again refreshes: the thumbs stay (no clearing).
  TThumbEx* first = b->Thumbat(0);
  f->ChangeFolder(folder_, true);
  ASSERT_TRUE(Loaded(f, 4));
  // Compares object addresses, not names: a browser that cleared and reloaded the folder would
  // show the same names on new thumbs.
  EXPECT_EQ(b->Thumbat_AbsoluteIdx(0), first);
  // A click selects; "Load" opens the selection as a project and closes the window.
  W->InitializeInstance();
  // The projects shell must be wired before "Load" is clicked, because the opened project is
  // counted there.
  WireProjectsShell();
  // The second argument is the thumb's index and the first a coordinate inside that thumb, so this
  // clicks 20 pixels into the fourth one.
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->XThumb2Browser(20, 3), b->YThumb2Browser(20, 3)));
  ASSERT_EQ(b->SelectedCount(), 1);
  QTest::mouseClick(f->Button_Load, Qt::LeftButton);
  // The project may arrive after the click has returned, so its count is polled instead of read
  // once.
  EXPECT_TRUE(WaitFor([&] { return ProjectsShell->Numproj() == 1; }));
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(Reg_ReadString("TFormBrowsePictures", "BrowseFolder", ""), folder_);
}

// Twelve folders are added in turn to a list that holds ten, newest first, so fav0 and fav1 drop
// out.
TEST_F(BrowsePicturesTest, FavouritesKeepTheTenLatest) {
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 12; ++i) {
    const std::string d = root_ + "fav" + std::to_string(i) + "/";
    fs::create_directories(d);
    // The folder change comes first because AddCurrentFolderToFavorites takes no argument and adds
    // whatever folder is current.
    f->ChangeFolder(d, true);
    f->AddCurrentFolderToFavorites();
  }
  EXPECT_EQ(f->menu_Shortcuts_Favorites->actions().size(), 10);
  EXPECT_EQ(f->menu_Shortcuts_Favorites->actions().front()->text(), "fav11");
  // Rebuilding must replace the menu's entries; appending them would give 20 actions.
  f->RebuildFavoritesMenu();
  EXPECT_EQ(f->menu_Shortcuts_Favorites->actions().size(), 10);
  f->close();
  // Reads the settings again after closing, so the list checked next has to survive storage in the
  // same order.
  f->ReadBrowseSettings();
  ASSERT_EQ(f->Favorites().Count(), 10);
  // The list keeps full paths with the closing slash, while the menu shows just the folder's name.
  // Position 9 holds fav2, as 11 - 9 = 2.
  EXPECT_EQ(f->Favorites().Strings(0), root_ + "fav11/");
  EXPECT_EQ(f->Favorites().Strings(9), root_ + "fav2/");
  // Escape with nothing running stops nothing and says nothing.
  f->Launch();
  asked_.clear();
  QTest::keyClick(f, Qt::Key_Escape);
  // The message after the check is evaluated only on failure, when the list has an entry, so
  // front() is never called on an empty one.
  EXPECT_TRUE(asked_.empty()) << asked_.front();
  EXPECT_TRUE(f->isVisible());
}

// The information form opened from a thumb's information button takes the keyboard; Escape there (pressed
// on the window that has the keyboard, as the window system delivers it) closes the form and nothing more:
// no "aborted" message from the window beneath, which stays open.
TEST_F(BrowsePicturesTest, EscapeInTheInformationFormClosesItAndNothingMore) {
  Reg_WriteString("TFormBrowsePictures", "BrowseFolder", folder_);
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Loaded(f, 4));
  TThumbsBrowserControl* b = f->ThumbsBrowser1;
  // The thumbs are redrawn and pending events handled before the button's rectangle is read; the
  // width check then stops the test if there is no button to aim at.
  b->RefreshDisplay();
  QApplication::processEvents();
  const TRect info = b->Thumbat(0)->InfoRect();
  ASSERT_GT(info.Width(), 0);
  // Goes from thumb to browser to window coordinates, because the click below is sent to the
  // window and not to the browser widget.
  const QPoint at = b->mapTo(f, QPoint(b->XThumb2Browser((info.Left + info.Right) / 2, 0),
                                       b->YThumb2Browser((info.Top + info.Bottom) / 2, 0)));
  // Clicking the window handle lets Qt find the widget under the point and move the focus as for a
  // real click; the widget overload would hand the event straight to the named widget.
  QTest::mouseClick(f->windowHandle(), Qt::LeftButton, {}, at);
  TThumbsbrowser_InfoForm* form = b->InfoForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->isVisible());
  EXPECT_EQ(form->FileName(), folder_ + "AB1.png");
  // Without this wait the focus window read below could still be the browse window, and Escape
  // would go to the wrong place.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  asked_.clear();
  QWindow* keyboard = QGuiApplication::focusWindow();
  ASSERT_NE(keyboard, nullptr);
  QTest::keyClick(keyboard, Qt::Key_Escape);
  QApplication::processEvents();
  // processEvents leaves deferred deletions pending, so they are sent explicitly; otherwise a form
  // that closed properly could still be found.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(b->InfoForm(), nullptr) << "the form is still open";
  EXPECT_FALSE(b->InfoOpened());
  EXPECT_TRUE(asked_.empty()) << asked_.front();
  EXPECT_TRUE(f->isVisible());
}

TEST(BrowsePicturesLogic, SortIndexesAndSearch) {
  EXPECT_EQ(BrowsePictures_SortTypeOfIndex(6), stFileTypeA);
  // An index of -1 gives stNameA, not the stNameNaturalA of index 0, so a negative stored setting
  // must be corrected before it is mapped.
  EXPECT_EQ(BrowsePictures_SortTypeOfIndex(-1), stNameA);
  EXPECT_TRUE(BrowsePictures_SearchAccepts("AB1.jpg", "ab"));
  EXPECT_TRUE(BrowsePictures_SearchAccepts("abc.png", "ab"));
  EXPECT_FALSE(BrowsePictures_SearchAccepts("cab.jpg", "ab"));
  // A name shorter than the search text is refused, even though it agrees as far as it goes.
  EXPECT_FALSE(BrowsePictures_SearchAccepts("a", "ab"));
  EXPECT_TRUE(BrowsePictures_SearchAccepts("x", ""));
}

TEST_F(BrowsePicturesTest, PrintOptionsCountPagesAndPrintToPdf) {
  Reg_DeleteKey("TSI_PrintPrev_DLG_form");
  TThumbsBrowser b;
  // These thumbs have names only and no files behind them, which is enough because counting pages
  // reads no picture.
  for (int i = 0; i < 101; ++i) b.NewThumbAt(true, true, -1)->SetSourceFileName("/x/p" + std::to_string(i) + ".png");
  TThumbsBrowserShellProcessor sp;
  sp.SetAttachedBrowser(&b);
  TThumbsBrowserPrintProcessor pp;
  // The processors are attached in a chain, print to shell to browser, and declared so that each
  // is destroyed before the one it refers to.
  pp.SetAttachedShellProcessor(&sp);
  {
    TSI_PrintPrev_DLG_form d;
    EXPECT_EQ(d.NRows, 8u);
    EXPECT_EQ(d.NCols, 6u);
    // The default width is 20.5 cm, and 20.5 / 2.54 = 8.071 inches, within the tolerance.
    EXPECT_NEAR(d.PrintFormat().W_Inch, 8.07, 0.005);
    EXPECT_NEAR(d.PrintFormat().H_Inch, 11.42, 0.005);
    EXPECT_TRUE(d.PrintOptions().ShowName && !d.PrintOptions().ShowDate);
    d.SetBrowser(&b, &pp);
    d.UpDown_Rows->setValue(5);
    d.UpDown_Cols->setValue(4);
    d.ComboBox_PickMode->setCurrentIndex(1);  // Selected
    // Selecting this way updates nothing else, so the page count is asked for explicitly. With 5
    // rows of 4, a page holds 20: 100 thumbs fill exactly 5 pages and the 101st starts a sixth.
    for (int i = 0; i < 100; ++i) b.SelectThumbNoUpdate(i);
    d.UpdatePageCount();
    EXPECT_EQ(d.Label_Pages->text().toStdString(), "Total N° of Pages: 5");
    b.SelectThumbNoUpdate(100);
    d.UpdatePageCount();
    EXPECT_EQ(d.Label_Pages->text().toStdString(), "Total N° of Pages: 6");
    // The unit changes, the numbers stay: 20.5 read as inches.
    d.Radiogroup_UnitLength->button(ul_inch)->click();
    EXPECT_NEAR(d.PrintFormat().W_Inch, 20.5, 1e-9);
    QTest::mouseClick(d.btn_Close, Qt::LeftButton);
  }
  // Cancelling kept the changed settings.
  TSI_PrintPrev_DLG_form again;
  EXPECT_EQ(again.NRows, 5u);
  EXPECT_EQ(again.PickMode, omPickSelected);
  EXPECT_EQ(ConvertUnitLengths(10, ul_cm, ul_mm), 100);
  EXPECT_NEAR(ConvertUnitLengths(25.4, ul_mm, ul_inch), 1.0, 1e-12);
}

// On a first start the thumbs show no turn buttons: "Rotate Marked Files" in the popup is disabled
// and says how to mark a file ("Orientation"), which the box's own hint confirms; ticked, each thumb
// has its buttons, and a file marked with one enables the command. Every click as the window
// system delivers it.
TEST_F(BrowsePicturesTest, TheTurnCommandSaysHowToMarkAFile) {
  Reg_WriteString("TFormBrowsePictures", "BrowseFolder", folder_);
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Loaded(f, 4));
  TThumbsBrowserControl* b = f->ThumbsBrowser1;
  QWidget* top = f->window();
  // Maps the point into the top-level window and clicks there, so a covered or misplaced control
  // would miss the click; ProcessMessages then runs what the click queued.
  auto click = [top](QWidget* On, const QPoint& At, Qt::MouseButton Button = Qt::LeftButton) {
    QTest::mouseClick(top->windowHandle(), Button, {}, On->mapTo(top, At));
    ProcessMessages();
  };
  auto popup = [&] {
    click(b, QPoint(b->width() / 2, b->height() - 5), Qt::RightButton);
    // A fatal assertion cannot be used in a lambda that returns a value, so a missing menu is
    // reported here and the function carries on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->PopupMenu1->isVisible(); }, 5000)) << "no context menu";
    const bool enabled = f->Menu_Rotate->isEnabled();
    const std::string hint = f->Menu_Rotate->toolTip().toStdString();
    // The popup is hidden before returning, otherwise it would take the next click meant for the
    // window.
    f->PopupMenu1->hide();
    return std::make_pair(enabled, hint);
  };
  ASSERT_FALSE(f->CheckBox_Orientation->isChecked());
  auto [enabled, hint] = popup();
  EXPECT_FALSE(enabled);
  EXPECT_NE(hint.find("\"Orientation\""), std::string::npos) << hint;
  EXPECT_NE(f->CheckBox_Orientation->toolTip().indexOf(QStringLiteral("turn buttons")), -1);

  click(f->CheckBox_Orientation, f->CheckBox_Orientation->rect().center());
  ASSERT_TRUE(b->ShowRotateButtons());
  // Reuses the two variables from the first call. The command is still disabled, but the reason
  // has changed: the buttons are there now and no file is marked yet.
  std::tie(enabled, hint) = popup();
  EXPECT_FALSE(enabled);
  EXPECT_NE(hint.find("No file is marked"), std::string::npos) << hint;

  TThumbEx* t = b->Thumbat(0);
  // Read only after the buttons are switched on; the width check guards against clicking the
  // middle of an empty rectangle.
  const TRect button = t->RotateButtonsRect_R();
  ASSERT_GT(button.Width(), 0);
  click(b, QPoint(b->XThumb2Browser((button.Left + button.Right) / 2, 0), b->YThumb2Browser((button.Top + button.Bottom) / 2, 0)));
  ASSERT_EQ(t->RotateMode(), tRmRight);
  std::tie(enabled, hint) = popup();
  EXPECT_TRUE(enabled);
}

TEST_F(BrowsePicturesTest, PrintFilesFromThePopupToPdf) {
  if (!ToolAvailable("pdfinfo")) GTEST_SKIP();
  Reg_DeleteKey("TSI_PrintPrev_DLG_form");
  Reg_WriteString("TFormBrowsePictures", "BrowseFolder", folder_);
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Loaded(f, 4));
  const std::string pdf = root_ + "sheet.pdf";
  // Both hooks must be set before the command is triggered, since they act while it runs. One row
  // of two pictures puts the four files on 2 pages.
  f->OnPrintOptionsShown = [](TSI_PrintPrev_DLG_form* d) {
    d->UpDown_Rows->setValue(1);
    d->UpDown_Cols->setValue(2);
    QTest::mouseClick(d->Button_Print, Qt::LeftButton);
  };
  // The path is captured by reference, so this hook may run only while the test body is still
  // active.
  f->OnPreparePrinter = [&](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  // The popup is never opened here, so its item states have to be refreshed by hand before the
  // command is checked.
  f->UpdatePopupStates();
  ASSERT_TRUE(f->Menu_Print->isEnabled());
  f->Menu_Print->trigger();
  int rc;
  const std::string info = RunTool("pdfinfo " + pdf, rc);
  ASSERT_EQ(rc, 0);
  // The spaces are part of the match: they are the column alignment of pdfinfo's output.
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
}

// Pictures for the note, taken only when ZL_SHOT_DIR names a folder (run on an X server):
// the window on ZL_SHOT_PICS, and its contact sheets printed to PDF.
TEST_F(BrowsePicturesTest, ScreenshotsForTheNote) {
  const char* dir = std::getenv("ZL_SHOT_DIR");
  const char* pics = std::getenv("ZL_SHOT_PICS");
  if (!dir || !pics) GTEST_SKIP() << "only for the note's pictures";
  Reg_WriteString("TFormBrowsePictures", "BrowseFolder", std::string(pics) + "/");
  TFormBrowsePictures* f = Open();
  ASSERT_NE(f, nullptr);
  // Counts every directory entry, so the folder must hold nothing but pictures the browser lists;
  // any other entry makes the wait run out.
  const int n = static_cast<int>(std::distance(fs::directory_iterator(pics), fs::directory_iterator()));
  ASSERT_TRUE(Loaded(f, n));
  f->move(10, 10);
  QTest::mouseClick(f->ThumbsBrowser1, Qt::LeftButton, Qt::NoModifier,
                    QPoint(f->ThumbsBrowser1->XThumb2Browser(30, 1), f->ThumbsBrowser1->YThumb2Browser(30, 1)));
  // The condition never holds, so this is a pause of 1.5 seconds that keeps handling events,
  // giving the window time to draw before the grab.
  WaitFor([] { return false; }, 1500);
  // Window id 0 grabs the whole screen. The target folder must already exist, because saving does
  // not create it.
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLatin1(dir) + "/54-browse.png");
  f->OnPrintOptionsShown = [](TSI_PrintPrev_DLG_form* d) {
    d->UpDown_Rows->setValue(3);
    d->UpDown_Cols->setValue(3);
    // Index 1 would limit the sheets to the selection, which is the single thumb clicked above.
    d->ComboBox_PickMode->setCurrentIndex(0);
    d->CheckBox_ShowDate->setChecked(true);
    d->CheckBox_DropShadow->setChecked(true);
    QTest::mouseClick(d->Button_Print, Qt::LeftButton);
  };
  f->OnPreparePrinter = [&](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromLatin1(dir) + "/54-contact-sheets.pdf");
    return true;
  };
  f->Menu_Print->trigger();
}
