// The small windows: the task wizard's texts and pictures, the size previews, the image-list panel,
// the check list box, the quick browser's panels, the desktop colour pick and its picker window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDBusConnection>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "FormQuickBrowse.h"
#include "FormSizePreview.h"
#include "FormTasks.h"
#include "DesktopPortal.h"
#include "SmallWindows.h"
#include "Slider.h"
#include "ToolwindowsTestEnv.h"
#include "UITestHelpers.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "imaging/core/PxBitmap.h"

namespace {

// Shared fixture for the windows that live in global guarded pointers. A test may leave its window
// open, closed or already waiting for deletion, and the teardown has to cope with each of these
// states before the next test starts.
class SmallWindows : public ToolwindowsTestEnv {
protected:
  void TearDown() override {
    // Pending deletions run first, so a window that has already asked to be deleted is gone and
    // its guarded pointer is null. The deletes below then do nothing for it, because deleting a
    // null pointer has no effect.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete FormSizePreview_Texture.data();
    delete FormQuickBrowse.data();
    delete Form_PickColor.data();
    // The base teardown comes last, so the windows are destroyed while the environment they were
    // built in still exists.
    ToolwindowsTestEnv::TearDown();
  }
};

// The first half checks the text lines as plain data; the second half checks how one wizard form
// shows or hides its parts as the task type changes.
TEST_F(SmallWindows, TheTaskWizardShowsItsLinesOptionsAndPictureOnlyWhenThere) {
  const std::vector<std::string> clone = Tasks_Lines(twClone);
  ASSERT_EQ(clone.size(), 10u);
  EXPECT_EQ(clone[0], "To clone part of one picture on the top of another picture:");
  EXPECT_EQ(clone[1], "");
  EXPECT_EQ(clone[2], "> Select the Clone brush tool");
  EXPECT_EQ(clone.back(), "I will Help You. Please continue by pressing the \"Do Task\" button..");
  const std::vector<std::string> red = Tasks_Lines(twRedEye);
  EXPECT_EQ(red[2], "A) Paint Brush over the eye with \"Retouch\" mode with the \"Anti Red Eye\" option");
  EXPECT_EQ(red[3], "");
  EXPECT_EQ(Tasks_Lines(twImproveSharpness)[3], "You can ajdust the desired sharpness levels, by the Unsharp Mask Filter");
  // A task without text of its own still gets a blank line followed by the closing line, so the
  // result has two entries and is not empty.
  EXPECT_EQ(Tasks_Lines(twSmoothSkin), (std::vector<std::string>{"", "I will Help You. Please continue by pressing the \"Do Task\" button.."}));

  TFormTasks f;
  f.WizardsFolder = root_ + "wiz/";
  std::filesystem::create_directories(f.WizardsFolder);
  QImage pic(40, 30, QImage::Format_RGB32);
  pic.fill(Qt::red);
  // Only the red-eye task gets a picture file. That lets the same form be checked once with a
  // picture and once without.
  ASSERT_TRUE(pic.save(QString::fromStdString(f.WizardsFolder + "wiz_redeye.jpg")));
  f.ftasktype = twRedEye;
  f.PrepareTask();
  EXPECT_FALSE(f.Panel_options->isHidden());
  EXPECT_FALSE(f.RadioGroup_Redeye->isHidden());
  EXPECT_TRUE(f.RadioGroup_Recolor->isHidden());
  EXPECT_FALSE(f.PixoView1->pixmap().isNull());
  EXPECT_TRUE(f.Memo1->toPlainText().startsWith("To remove the red-eye problem use one of these ways:\n\nA)"));
  f.ftasktype = twQuickFix;  // no picture in the folder for it
  // The form is reused on purpose. What the red-eye task left behind, its options panel and its
  // pixmap, must be hidden and cleared by this second call.
  f.PrepareTask();
  EXPECT_TRUE(f.Panel_options->isHidden());
  EXPECT_TRUE(f.PixoView1->pixmap().isNull());
  EXPECT_EQ(f.windowTitle(), "Task Wizard");
  // The click has to be arranged before exec, because exec does not return until the dialog has
  // been closed.
  OnNextModal([&f](QWidget*) { f.BtnOk->click(); });
  EXPECT_EQ(f.exec(), QDialog::Accepted);
}

TEST_F(SmallWindows, TwoSizePreviewsKeepOneWindowAndItClosesAfterTheLastCall) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(20, 20);
  FormSizePreview_Texture = new TFormSizePreview_Texture;
  TFormSizePreview* f = FormSizePreview_Texture.data();
  // The point 300, 200 is the bottom right corner of a preview 100 wide, so its top left lands at
  // 300 - 100 = 200 and 200 - 100 = 100. The repeated call must keep the same window.
  f->DoPreview(b, 300, 200, fsp_BottomRight, 100, true, 30);
  f->DoPreview(b, 300, 200, fsp_BottomRight, 100, true, 30);
  EXPECT_EQ(FormSizePreview_Texture.data(), f);
  EXPECT_EQ(f->geometry().topLeft(), QPoint(200, 100));
  EXPECT_EQ(f->width(), 100);
  EXPECT_TRUE(f->Timer1->isActive());
  // The timer's handler is called by hand, so the two ticks come in a fixed order without waiting
  // for real time.
  f->Timer1Timer();  // first tick: the width is remembered
  EXPECT_TRUE(f->isVisible());
  f->Timer1Timer();  // nothing changed: closed and released
  // Closing only schedules the deletion. After this line f dangles, and the guarded pointer is the
  // one thing that may still be looked at.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(FormSizePreview_Texture);
}

TEST_F(SmallWindows, TheImageListPanelPaintsTheImageCentredAndNothingBeyondTheList) {
  // The panel is given the address of this list, so the list is declared before the panel and
  // outlives it.
  std::vector<QImage> list(1, QImage(4, 4, QImage::Format_RGB32));
  list[0].fill(Qt::blue);
  TZL_ImageList_Panel p;
  p.resize(20, 10);
  // Index 3 is set while no list is attached. With the one-image list attached the index reads 0,
  // the single valid entry.
  p.SetImgIdx(3);
  p.SetAttachedImageList(&list);
  EXPECT_EQ(p.ImgIdx(), 0);
  QImage shot = p.grab().toImage();
  // A 4 x 4 image in a 20 x 10 panel starts at (20 - 4) / 2 = 8 and (10 - 4) / 2 = 3, so it covers
  // columns 8 to 11 and rows 3 to 6. Both corners are probed, and then the column just left of it.
  EXPECT_EQ(shot.pixelColor(8, 3), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(11, 6), QColor(Qt::blue));
  EXPECT_NE(shot.pixelColor(7, 3), QColor(Qt::blue));
  // Index 1 is one past the end of the list. The point 9, 4 lies inside the area the image covered
  // before, so a leftover or wrongly chosen picture would show there.
  p.SetImgIdx(1);
  shot = p.grab().toImage();
  EXPECT_NE(shot.pixelColor(9, 4), QColor(Qt::blue));

  TZLCheckListBox c;
  EXPECT_EQ(c.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(c.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Gradient files show as strips of their colours (other pictures in the folder are not listed),
// a click picks one, and the folder query offers the kind's own folder as "Default".
TEST_F(SmallWindows, TheQuickBrowserShowsGradientFilesAndOffersTheKindsFolder) {
  namespace fs = std::filesystem;
  const std::string dir = root_ + "grads/";
  fs::create_directories(dir);
  // Two equal colours give a strip of one colour, so its middle pixel can be compared exactly.
  TZarvoGradient({clLime, clLime}).SaveToFile(dir + "green.gdt");
  TZarvoGradient({clRed, clBlue}).SaveToFile(dir + "redblue.gdt");
  // The ending alone puts a file on the list: this one counts although it holds no gradient, which
  // makes three entries. In name order they are broken, green and redblue, so green has index 1
  // and redblue index 2.
  std::ofstream(dir + "broken.gdt") << "not a gradient";
  QImage pic(8, 8, QImage::Format_RGB32);
  pic.fill(Qt::yellow);
  ASSERT_TRUE(pic.save(QString::fromStdString(dir + "picture.png")));

  int picked = 0;
  TFormQuickBrowse* f = QuickBrowse_Open(qbkGradients, dir, QPoint(10, 10), [&](TObject*) { ++picked; }, nullptr);
  auto* thumbs = f->findChild<TThumbsBrowserControl*>(QStringLiteral("ThumbsBrowser1"));
  ASSERT_TRUE(thumbs);
  ASSERT_EQ(f->ThumbsBrowser1()->Count(), 3);
  auto loaded = [&] {
    for (TThumbEx* t : thumbs->VisibleThumbs())
      if (!t->Explored()) return false;
    return true;
  };
  // The wait ends as soon as the visible thumbs are explored and gives up after 200 x 25 ms, five
  // seconds. qWait keeps events running meanwhile.
  for (int i = 0; i < 200 && !loaded(); ++i) QTest::qWait(25);
  ASSERT_TRUE(loaded());
  TThumbEx* green = thumbs->Thumbat(1);
  ASSERT_EQ(fs::path(green->SourceFileName()).filename(), "green.gdt");
  TPxBitmap* strip = green->PxBitmap();
  ASSERT_TRUE(strip && strip->Width() > 0);
  const TRGB c = strip->GetPixels_px24RGB(strip->Width() / 2, strip->Height() / 2);
  EXPECT_EQ(c, (TRGB{0, 255, 0}));

  // The cell is given in the browser's own coordinates, so its centre can serve directly as the
  // click position.
  const TRect cell = thumbs->RectThumb2Browser(2);
  QTest::mouseClick(thumbs, Qt::LeftButton, {}, QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(fs::path(f->ThumbsBrowser1()->SelectedFile()).filename(), "redblue.gdt");

  // This folder is a global that the fixture does not restore, so the test keeps the old value and
  // puts it back at its end.
  const std::string keptDefault = Folder_Gradients;
  Folder_Gradients = root_ + "gradients_default/";
  fs::create_directories(Folder_Gradients);
  bool defaultShown = false;
  // The button click below blocks inside the modal dialog. A zero timer queued beforehand fires in
  // the dialog's own event loop, where it can press Default and then OK.
  QTimer::singleShot(0, [&] {
    QWidget* d = QApplication::activeModalWidget();
    if (!d) return;
    auto* def = d->findChild<QPushButton*>(QStringLiteral("Button_Default"));
    defaultShown = def && def->isVisible();
    if (def) def->click();
    if (auto* ok = d->findChild<QPushButton*>(QStringLiteral("ButtonOk"))) ok->click();
  });
  f->Button_Folder->click();
  EXPECT_TRUE(defaultShown);
  EXPECT_EQ(f->CurrentFolder(), Folder_Gradients);
  // The default folder was just created and is empty, so a count of 0 shows that the list was read
  // again and not merely relabelled.
  EXPECT_EQ(f->ThumbsBrowser1()->Count(), 0);
  Folder_Gradients = keptDefault;
}

// Asked for near the screen's right or bottom edge (or past it), the quick browser opens whole on
// the screen.
TEST_F(SmallWindows, TheQuickBrowserOpensOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The points are just inside the bottom right corner, past the right edge, and both left of and
  // below the screen, so each direction needs a different correction.
  for (QPoint at : {QPoint(area.right() - 5, area.bottom() - 5), QPoint(area.right() + 400, 20),
                    QPoint(-300, area.bottom() + 300)}) {
    TFormQuickBrowse* f = QuickBrowse_Open(qbkPattern, root_, at, nullptr, nullptr);
    QApplication::processEvents();
    // The frame geometry includes the title bar and borders, so the whole window is measured and
    // not just its contents.
    const QRect r = f->frameGeometry();
    EXPECT_TRUE(area.contains(r)) << at.x() << "," << at.y() << " -> " << r.x() << "," << r.y() << " " << r.width()
                                  << "x" << r.height();
  }
  if (FormQuickBrowse) FormQuickBrowse->close();
}

TEST_F(SmallWindows, TheQuickBrowserShowsThePatternPanelOrTheBrushTabByKind) {
  // These globals are set before opening, because the window fills its pattern controls from them
  // when it opens.
  PatternScale = 140;
  PatternInverted = true;
  TFormQuickBrowse* f = QuickBrowse_Open(qbkPattern, root_, QPoint(10, 10), nullptr, nullptr);
  EXPECT_FALSE(f->Panel_PatternSize->isHidden());
  EXPECT_EQ(f->Slider_PatternScale->SliderPos(), 140);
  EXPECT_TRUE(f->CheckBox_Invert->isChecked());
  EXPECT_TRUE(f->TabControl_Brushes->isHidden());
  f->CheckBox_Adapt->click();
  EXPECT_TRUE(PatternAdaptToBrush);

  int selected = 0;
  // With index -1 no brush file is selected, and the window therefore starts on tab 0 with the
  // default brush panel.
  CurrentBrush->SetIdx(-1);
  f = QuickBrowse_Open(qbkBrushes, root_, QPoint(10, 10), [&](TObject*) { ++selected; }, nullptr);
  EXPECT_TRUE(f->Panel_PatternSize->isHidden());
  EXPECT_FALSE(f->TabControl_Brushes->isHidden());
  EXPECT_EQ(f->TabControl_Brushes->currentIndex(), 0);
  EXPECT_FALSE(f->Panel_DefaultBrush->isHidden());
  int32_t p = 77;
  f->Slider_Hardness->SetSliderPos(77);
  // The change handler is called directly with the position, so the check on the brush does not
  // depend on SetSliderPos reporting the change itself.
  f->Slider_Hardness->OnChange(f->Slider_Hardness, p, esSlider);
  EXPECT_EQ(CurrentBrush->Hardness(), 77);
  f->TabControl_Brushes->setCurrentIndex(1);
  EXPECT_EQ(selected, 1);
  EXPECT_FALSE(f->Panel_Browsing->isHidden());
  // A cancelled folder choice changes nothing.
  const std::string before = f->CurrentFolder();
  // Returning false stands for a cancelled dialog; the folder text passed in must then be ignored.
  f->OnChooseFolder = [](std::string&) { return false; };
  f->Button_Folder->click();
  EXPECT_EQ(f->CurrentFolder(), before);
  bool closed = false;
  f->fOnClosePressed = [&](TObject*) { closed = true; };
  f->Button_Close->click();
  EXPECT_TRUE(closed);
}

TEST_F(SmallWindows, TheDesktopPickUsesTheStillAndThePickerReportsToTheAsker) {
  QImage still(50, 40, QImage::Format_RGB32);
  still.fill(Qt::white);
  // One pixel differs from the white around it, so the picked colour proves that exactly this
  // position was read.
  still.setPixel(30, 20, qRgb(10, 20, 30));
  auto* f = new TForm_PickColor;
  Form_PickColor = f;
  // The picker window gets the address of the test's image in place of a real screen capture. The
  // image must therefore live as long as the picker.
  f->OnCreatePick = [&still] { return new TForm_ScreenShot(&still); };
  TObject asker;
  TObject* reported = nullptr;
  f->OnPickedColor = [&](TObject* S) { reported = S; };
  // The asker is only an identity here: Launch takes its address and the report must hand back the
  // same one.
  f->Launch(5, 6, &asker);
  EXPECT_EQ(f->pos(), QPoint(5, 6));
  f->button_picker->click();
  ASSERT_TRUE(f->ScreenShot);
  TForm_ScreenShot* s = f->ScreenShot.data();
  // The mouse release makes the pick. s stays usable for the second release below because the
  // deletion is deferred until the posted events are sent.
  Release(s, QPoint(30, 20));
  EXPECT_EQ(reported, &asker);
  EXPECT_EQ(f->PickedColor, RGB(10, 20, 30));
  Release(s, QPoint(2, 2));  // no second report: the form is closed
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Form_PickColor);

  // White on a white still; released without picking, the window closes silently.
  auto* g = new TForm_PickColor;
  Form_PickColor = g;
  int reports = 0;
  g->OnPickedColor = [&](TObject*) { ++reports; };
  g->Launch(0, 0, &asker);
  // One timer tick without a pick in progress is enough to close the window, and the asker must
  // hear nothing.
  g->Timer1Timer();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Form_PickColor);
  EXPECT_EQ(reports, 0);
  TForm_ScreenShot white(&still);
  Release(&white, QPoint(1, 1));
  // Pixels of an RGB32 image carry 0xFF in their top byte. The colour must come out as 0xFFFFFF
  // without it.
  EXPECT_EQ(white.PickedColor, 0xFFFFFFu);
}

// Without a desktop portal on the bus (as in these tests) a picker without a screen still says
// that picking is not available, and a portal's answer gives its colour only for a completed pick.
TEST_F(SmallWindows, WithoutAScreenStillOrPortalThePickerSaysSo) {
  TColor c = 0;
  // A nonzero response code means the pick was not completed. Code 0 with an empty result map is
  // refused too, since there is no colour to take.
  EXPECT_FALSE(TDesktopPortalPick::ColorFromResults(1, QVariantMap(), c));
  EXPECT_FALSE(TDesktopPortalPick::ColorFromResults(0, QVariantMap(), c));
  const QImage none;
  auto* f = new TForm_PickColor;
  Form_PickColor = f;
  f->OnCreatePick = [&none] { return new TForm_ScreenShot(&none); };
  // A connection name that was never opened gives an unconnected bus, so starting the portal fails
  // here even on a desktop that has one.
  f->OnStartPortal = [](TDesktopPortalPick& P) { return P.Start(QDBusConnection(QStringLiteral("zl_no_bus"))); };
  std::string message;
  f->OnMessage = [&](const std::string& M) { message = M; };
  TObject asker;
  f->Launch(0, 0, &asker);
  QTest::mouseClick(f->button_picker, Qt::LeftButton);
  EXPECT_EQ(message, "Picking a colour from the screen is not available here");
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(Form_PickColor);
}

TEST_F(SmallWindows, TheMemoAnswersOkAndCancel) {
  TWebMemoForm m;
  EXPECT_EQ(m.windowTitle(), "Memo");
  m.Memo1->setPlainText("a picture");
  // Each exec needs its own arranged click, as one arrangement serves a single modal window.
  OnNextModal([&m](QWidget*) { m.OkBtn->click(); });
  EXPECT_EQ(m.exec(), QDialog::Accepted);
  OnNextModal([&m](QWidget*) { m.CancelBtn->click(); });
  EXPECT_EQ(m.exec(), QDialog::Rejected);
}

}  // namespace

#include "FormColorZoom.h"

namespace {

// Clock and cursor are supplied by the test, and the timer handler is called by hand, so a second
// of hovering takes no real time and does not depend on the real mouse.
TEST_F(SmallWindows, TheMagnifierStaysOverThePictureAndClosesSoonAfterItLeaves) {
  QWidget picture;
  picture.resize(100, 80);
  picture.move(100, 100);
  picture.show();
  auto* z = new TFormColorZoom;
  FormColorZoom = z;
  int64_t now = 1000;
  QPoint mouse = picture.mapToGlobal(QPoint(50, 40));
  z->OnGetTick = [&] { return now; };
  z->OnGetCursorPos = [&] { return mouse; };
  z->DoColorZoom(&picture, 50, 40, true, "R:1 G:2 B:3", true, true);
  EXPECT_EQ(z->size(), QSize(40, 40));
  // The window sits slightly off the pointer: 50 + 2 and 40 + 4 in the picture's coordinates,
  // turned into screen coordinates.
  EXPECT_EQ(z->pos(), picture.mapToGlobal(QPoint(52, 44)));
  // Ten ticks of 100 ms make one second over the picture, longer than the time allowed for closing
  // after the pointer leaves.
  for (int i = 0; i < 10; ++i) {
    now += 100;
    z->Timer1Timer();
  }
  EXPECT_TRUE(FormColorZoom && FormColorZoom->isVisible());
  EXPECT_EQ(z->fHintWindow->text().toStdString(), "R:1 G:2 B:3");
  mouse = picture.mapToGlobal(QPoint(300, 40));  // left the picture
  int ticks = 0;
  // The guarded pointer is tested before each tick, because z may be gone once the window closes.
  // The limit of 20 ends the loop if it stays open.
  while (FormColorZoom && FormColorZoom->isVisible() && ticks < 20) {
    now += 100;
    z->Timer1Timer();
    ++ticks;
  }
  EXPECT_LE(ticks, 6);  // within about half a second
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(FormColorZoom);
}

}  // namespace
