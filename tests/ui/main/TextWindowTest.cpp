// The text window alone (its events, settings and typing timer) and through the main window: a
// click with the text tool opens it at the clicked point, typing previews the text on the display
// and "New Layer" makes a text layer; the View menu shows and frees the textures and gradients
// palettes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "../../editor/core/EditorTestEnv.h"
#include "FormAddText.h"
#include "FormGradients.h"
#include "FormProjectInfo.h"
#include "ui/dialogs/QelComps_RGBCurves.h"
#include "FormTexture.h"
#include "MouseTestEnv.h"
#include "UITestHelpers.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Functions.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Settings.h"

namespace {

// The four counters record what the window reports, so a test can tell a missing report from a
// doubled one. They are not reset between launches, and a test that launches repeatedly compares
// running totals.
class TextWindow : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    f_ = std::make_unique<TFormAddText>();
    f_->ONTextChanged = [this](TObject*) { ++changed_; };
    f_->OnTextCanceled = [this](TObject*) { ++canceled_; };
    f_->OnTextCreated = [this](TObject*) { ++created_; };
    f_->OnChildClose = [this](TObject*) { ++closed_; };
  }
  void TearDown() override {
    // The window goes before the settings are finalized and the base environment is torn down, so
    // nothing it uses disappears while it is still alive.
    f_.reset();
    Settings_Finalization();
    EditorTestEnv::TearDown();
  }
  // Launches the modal window and runs Action in it.
  void LaunchAnd(int X, int Y, std::function<void()> Action) {
    // Launch returns only after the window closes, so the action is queued first. The action must
    // end by closing the window, or Launch would keep waiting.
    OnNextModal([Action](QWidget*) { Action(); });
    f_->Launch(X, Y);
  }
  std::unique_ptr<TFormAddText> f_;
  int changed_ = 0, canceled_ = 0, created_ = 0, closed_ = 0;
};

TEST_F(TextWindow, TheAngleBoxShowsItsDegreeSign) {
  f_->SpinEdit_angle->setValue(0);
  EXPECT_EQ(f_->SpinEdit_angle->text(), QStringLiteral("0 \u00b0"));
  // Zero, space and degree sign make three characters. A sign wrongly decoded from its two UTF-8
  // bytes would give four.
  EXPECT_EQ(f_->SpinEdit_angle->text().size(), 3);
}

// Four ways out are tried in turn: closing the window, the cancel button, Escape and the New Layer
// button. The first three add one cancel each; the last adds one creation and no cancel.
TEST_F(TextWindow, TheCloseBoxAndCancelEachCancelOnceAndNewLayerCreates) {
  LaunchAnd(10, 20, [this] { f_->close(); });
  EXPECT_EQ(canceled_, 1);
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(changed_, 1);  // once on show
  LaunchAnd(10, 20, [this] { f_->BitBtn1->click(); });
  EXPECT_EQ(canceled_, 2);
  LaunchAnd(10, 20, [this] { SendKey(f_.get(), Qt::Key_Escape); });
  EXPECT_EQ(canceled_, 3);
  LaunchAnd(10, 20, [this] { f_->BitBtn4->click(); });
  EXPECT_EQ(created_, 1);
  EXPECT_EQ(canceled_, 3);
  // Each of the four launches reports its closing once, whichever way it ended.
  EXPECT_EQ(closed_, 4);
}

TEST_F(TextWindow, SettingsComeBackButThePositionIsTheClickedPoint) {
  LaunchAnd(10, 20, [this] {
    EXPECT_EQ(f_->SpinEdit_X->value(), 10);
    EXPECT_EQ(f_->SpinEdit_Y->value(), 20);
    f_->SpinEdit_amount->setValue(60);
    f_->SpinEdit_height->setValue(30);
    f_->SpinEdit_angle->setValue(-45);
    f_->CheckBox_italic->click();
    // The position is changed to 99 before leaving, to show that the next window takes its point
    // from Launch and not from the stored settings.
    f_->SpinEdit_X->setValue(99);
    // Leaving through cancel still stores the settings, as the registry value and the second
    // window below confirm.
    f_->BitBtn1->click();
  });
  EXPECT_EQ(Reg_ReadInteger("TFormAddText", "transparence", 0), 60);
  // A fresh window has no values of its own from the first one, so what it shows must come from
  // the stored settings.
  TFormAddText g;
  OnNextModal([&g](QWidget*) {
    EXPECT_EQ(g.SpinEdit_amount->value(), 60);
    EXPECT_EQ(g.SpinEdit_height->value(), 30);
    EXPECT_EQ(g.SpinEdit_angle->value(), -45);
    EXPECT_TRUE(g.CheckBox_italic->isChecked());
    EXPECT_TRUE(g.Edit_Text->font().italic());
    EXPECT_EQ(g.SpinEdit_X->value(), 3);
    EXPECT_EQ(g.SpinEdit_Y->value(), 4);
    g.close();
  });
  g.Launch(3, 4);
}

TEST_F(TextWindow, AStoredFontIndexBeyondTheListSelectsTheLastFont) {
  ASSERT_GT(f_->sFontComboBox1->count(), 0);
  // An index stored with more fonts installed can exceed the present list. 100000 must become
  // count - 1, and the edit box must take that font as well.
  Reg_WriteInteger("TFormAddText", "font", 100000);
  f_->RestoreSettings();
  EXPECT_EQ(f_->sFontComboBox1->currentIndex(), f_->sFontComboBox1->count() - 1);
  EXPECT_EQ(f_->Edit_Text->font().family(), f_->sFontComboBox1->currentText());
}

// The timer handler compares the typed text with the text last applied. It reports a difference,
// and stops the timer once there is none.
TEST_F(TextWindow, TypingBackToTheAppliedTextCausesNoUpdate) {
  f_->show();
  f_->Edit_Text->setFocus();
  TypeText(f_->Edit_Text, "ab");
  EXPECT_TRUE(f_->Timer_Writing->isActive());
  EXPECT_EQ(changed_, 0);  // nothing before the timer
  f_->Timer_WritingTimer();
  EXPECT_EQ(changed_, 1);
  f_->Timer_WritingTimer();  // nothing new: the timer stops
  EXPECT_EQ(changed_, 1);
  EXPECT_FALSE(f_->Timer_Writing->isActive());
  TypeText(f_->Edit_Text, "c");
  // The text goes from "ab" to "abc" and back to "ab" between two ticks. It equals the applied
  // text again, so the tick reports nothing and the count stays at 1.
  SendKey(f_->Edit_Text, Qt::Key_Backspace);
  EXPECT_EQ(f_->Edit_Text->text(), "ab");
  f_->Timer_WritingTimer();
  EXPECT_EQ(changed_, 1);
  EXPECT_FALSE(f_->Timer_Writing->isActive());
  f_->BitBtn4->click();
}

// ------------------------------------------------------------------ through the main window

class TextTool : public MouseTestEnv {};

TEST_F(TextTool, AClickOpensTheWindowAtThePointTypingPreviewsAndNewLayerMakesATextLayer) {
  W->LoadTool(tmText);
  // The text takes its colour from the paint colour, and red is easy to find on the white picture.
  PaintColor = RGB(255, 0, 0);
  const int32_t before = CurProject->numscritte();
  bool previewed = false;
  // This handler is set before the mouse press because the click opens a modal window, and the
  // mouse calls below return only after it has closed.
  OnNextModal([&](QWidget* Dlg) {
    auto* f = qobject_cast<TFormAddText*>(Dlg);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SpinEdit_X->value(), 5);
    EXPECT_EQ(f->SpinEdit_Y->value(), 6);
    f->SpinEdit_height->setValue(20);
    f->Edit_Text->setFocus();
    TypeText(f->Edit_Text, "AA");
    f->Timer_WritingTimer();
    // The preview is drawn on the display: some red appears near the point.
    const QImage shown = W->Image1->grab().toImage();
    for (int y = 6; y < 30 && !previewed; ++y)
      for (int x = 5; x < 40 && !previewed; ++x) {
        // Screen turns a picture point into a display point, so the search stays near the text
        // whatever the zoom.
        const QColor c = shown.pixelColor(Screen(TPoint{x, y}));
        // The limits are loose because smoothed letter edges mix with the background. White has a
        // green value of 255 and therefore fails the second condition.
        previewed = c.red() > 150 && c.green() < 100;
      }
    f->BitBtn4->click();
  });
  Press(TPoint{5, 6});
  Release(TPoint{5, 6});
  EXPECT_TRUE(previewed);
  ASSERT_EQ(CurProject->numscritte(), before + 1);
  // Layers are counted from one here, so the count itself is the index of the newest layer.
  TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(CurProject->numscritte());
  EXPECT_EQ(t->Text(), "AA");
  EXPECT_EQ(t->x(), 5);
  EXPECT_EQ(t->y(), 6);
  EXPECT_EQ(t->Font_Color(), RGB(255, 0, 0));
  // The snapshot kept for the preview must be released once the window has ended.
  EXPECT_FALSE(W->TextTool_Snapshot);
}

// The preview follows the keys as they are typed: no pause, no other field touched first.
TEST_F(TextTool, ThePreviewShowsTheTextAsItIsTyped) {
  W->LoadTool(tmText);
  PaintColor = RGB(255, 0, 0);
  // Both start at -1, so the checks after the click fail if the window never opened and nothing
  // was counted.
  int32_t redBefore = -1, redAfter = -1;
  auto redNearThePoint = [this] {
    const QImage shown = W->Image1->grab().toImage();
    int32_t n = 0;
    for (int y = 6; y < 30; ++y)
      for (int x = 5; x < 70; ++x) {
        const QColor c = shown.pixelColor(Screen(TPoint{x, y}));
        // The condition adds 1 for each reddish pixel, so more letters give a larger count; a yes
        // or no answer could not show that growth.
        n += c.red() > 150 && c.green() < 100;
      }
    return n;
  };
  OnNextModal([&](QWidget* Dlg) {
    auto* f = qobject_cast<TFormAddText*>(Dlg);
    ASSERT_TRUE(f);
    f->SpinEdit_height->setValue(20);
    f->Edit_Text->setFocus();
    f->Edit_Text->clear();
    TypeText(f->Edit_Text, "A");
    // The timer handler is deliberately not called here, unlike in the test above. Processing the
    // pending events must be enough for the preview to appear.
    QApplication::processEvents();
    redBefore = redNearThePoint();
    TypeText(f->Edit_Text, "AAAA");
    QApplication::processEvents();
    redAfter = redNearThePoint();
    f->BitBtn1->click();
  });
  Press(TPoint{5, 6});
  Release(TPoint{5, 6});
  EXPECT_GT(redBefore, 0) << "the first letter shows";
  EXPECT_GT(redAfter, redBefore) << "the letters typed next show";
}

// Each pair names a menu action and the class of the window it toggles. The first trigger must
// create and check it, the second must uncheck and free it.
TEST_F(TextTool, TheViewMenuShowsAndFreesTheTexturesGradientsAndHistogramPalettes) {
  for (auto [item, cls] : {std::pair{"Textures1", "TFormTexture"}, std::pair{"MenuGradienti1", "TFormGradients"},
                           std::pair{"Histogram1", "TFormProjectInfo"}}) {
    QAction* a = W->findChild<QAction*>(QLatin1String(item));
    ASSERT_TRUE(a) << item;
    a->trigger();
    QApplication::processEvents();
    TZarvo_ToolWindow* f = W->Env_FloatingWindow_Find(cls);
    ASSERT_TRUE(f) << cls;
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(a->isChecked());
    if (auto* h = qobject_cast<TFormProjectInfo*>(f)) {
      // The white 60 x 40 picture: every pixel at the top level.
      ASSERT_TRUE(h->Histogram->Histogram());
      // 60 x 40 makes 2400 pixels, all white, so the whole count sits in the last grey level.
      EXPECT_EQ(h->Histogram->Histogram()->Grays[255], 60u * 40u);
      EXPECT_EQ(h->fTitle, "Histogram");
    }
    a->trigger();
    QApplication::processEvents();
    // The closed window is deleted only when these events are sent. f must not be used afterwards,
    // and the search by class name then finds nothing.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(W->Env_FloatingWindow_Find(cls)) << cls;
    EXPECT_FALSE(a->isChecked());
  }
  EXPECT_FALSE(FloatingWindows_Visible_Textures);
}

}  // namespace
