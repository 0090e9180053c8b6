/*
 * Exercises the input and message dialogs end to end and checks what they hand back to the caller.
 * A modal query blocks until it is closed, so each test first registers a callback for the next
 * modal window and only then calls the query; the callback inspects the form, edits it and closes
 * it. Values travel in and out through the caller's option structs: accepting writes the clamped
 * or rounded result back, cancelling leaves the struct as it was. The helpers for rounding,
 * placement, folders and links are also called directly, and the timed notice, which is not modal,
 * is checked after its call returns.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>

#include "FSpin.h"
#include "FontListBox.h"
#include "InputQueries.h"
#include "MessageQueries.h"
#include "Slider.h"
#include "UITestHelpers.h"

namespace {

// Runs Action on the next modal form of type Form.
template <class Form>
void Answer(std::function<void(Form*)> Action) {
  // Action is captured by copy because the callback runs after Answer has returned.
  OnNextModal([Action](QWidget* w) {
    auto* f = qobject_cast<Form*>(w);
    // A failed assertion leaves only this callback, before Action could use the null pointer; the
    // test body that opened the dialog carries on.
    ASSERT_NE(f, nullptr) << w->metaObject()->className();
    Action(f);
  });
}

// Builds options with an increment of 1. The two captions default to "C" and "V", so a test names
// only those it checks.
TInputQueryOptions Opt(double Min, double Max, double Value, const std::string& Caption = "C",
                       const std::string& ValueCaption = "V") {
  TInputQueryOptions o;
  o.MinValue = Min;
  o.MaxValue = Max;
  o.Increment = 1;
  o.Value = Value;
  o.Caption = Caption;
  o.ValueCaption = ValueCaption;
  return o;
}

// The coordinate -12345 stands for "no position given"; the Placement test shows that such a
// coordinate yields to the fallback passed beside it.
QPoint Unset() { return QPoint(-12345, -12345); }

// Records links instead of opening them. Because Q_OBJECT is used in a .cpp file, the .moc include
// at the end of the file is required.
class UrlCatcher : public QObject {
  Q_OBJECT

public:
  QList<QUrl> urls;
public slots:
  // Qt finds this slot by the name given to setUrlHandler, so its name and its single QUrl
  // parameter must stay as they are.
  void open(const QUrl& Url) { urls << Url; }
};

}  // namespace

TEST(InputQueries, ValueIsClampedAtOk) {
  // With limits 1 to 100, 250 drops to 100 and -3 rises to 1. Text that is no number ends at 1 as
  // well, and 42.5 passes with its fraction.
  struct Case {
    const char* text;
    double expected;
  } cases[] = {{"250", 100}, {"abc", 1}, {"-3", 1}, {"42.5", 42.5}};
  for (const Case& c : cases) {
    // The options are rebuilt for each case because an accepted query overwrites Value, and the
    // callback expects the edit to start at 50.
    TInputQueryOptions o = Opt(1, 100, 50, "Size", "Width:");
    QPoint pt = Unset();
    Answer<TFormInputQuery_Edit1>([&](TFormInputQuery_Edit1* f) {
      EXPECT_EQ(f->windowTitle(), "Size");
      EXPECT_EQ(f->Label1->text(), "Width:");
      EXPECT_EQ(f->SpinEdit1->Text(), "50");
      f->SpinEdit1->SetText(c.text);
      f->ButtonOk->click();
    });
    ASSERT_TRUE(InputQuery_Value(o, pt, sp_TopLEft));
    EXPECT_EQ(o.Value, c.expected) << c.text;
  }
  // Both results fit unreadable text counting as 0 before clamping: 0 rises to 5 in the range 5 to
  // 10 but is kept in the range -5 to 10.
  EXPECT_EQ(InputQuery_ClampValue("", 5, 10), 5);
  EXPECT_EQ(InputQuery_ClampValue("nan", -5, 10), 0);

  TInputQueryOptions o = Opt(1, 100, 50);
  QPoint pt = Unset();
  Answer<TFormInputQuery_Edit1>([](TFormInputQuery_Edit1* f) {
    f->SpinEdit1->SetText("7");
    f->ButtonCancel->click();
  });
  EXPECT_FALSE(InputQuery_Value(o, pt, sp_center));
  EXPECT_EQ(o.Value, 50);
}

TEST(InputQueries, TwoValuesKeepTheirRatio) {
  TInputQueryOptions w = Opt(1, 5000, 800, "Width", "W"), h = Opt(1, 5000, 600, "Height", "H");
  QPoint pt = Unset();
  Answer<TFormInputQuery_Edit2>([](TFormInputQuery_Edit2* f) {
    EXPECT_EQ(f->windowTitle(), "Width Height");
    // The edit is emptied first so that the typed digits are the whole text; 1000 x 0.75 then
    // gives 750 in the other edit.
    f->SpinEdit1->clear();
    TypeText(f->SpinEdit1, "1000");
    EXPECT_EQ(f->SpinEdit2->Text(), "750");
    f->SpinEdit2->SetText("100");  // the way back: 100 / 0.75 = 133.33...
    EXPECT_EQ(f->SpinEdit1->Text(), "133.33");
    f->accept();
  });
  ASSERT_TRUE(InputQuery_TwoValues(w, h, true, 0.75, pt, sp_TopLEft));
  // The width comes back as the two-decimal number shown in the edit, not as 133.333..., so the
  // exact comparison holds.
  EXPECT_EQ(w.Value, 133.33);
  EXPECT_EQ(h.Value, 100);

  // Without the flag the edits are independent.
  Answer<TFormInputQuery_Edit2>([](TFormInputQuery_Edit2* f) {
    // The second edit still shows 100 from the first query. The typed 999999 is cut to the maximum
    // of 5000 only in the result.
    f->SpinEdit1->SetText("999999");
    EXPECT_EQ(f->SpinEdit2->Text(), "100");
    f->accept();
  });
  ASSERT_TRUE(InputQuery_TwoValues(w, h, false, 0.75, pt, sp_TopLEft));
  EXPECT_EQ(w.Value, 5000);
  // Ratio results are rounded to two decimals, so 0.004 vanishes and 0.666... becomes 0.67.
  EXPECT_EQ(InputQuery_RatioValue(0.004), 0);
  EXPECT_EQ(InputQuery_RatioValue(2.0 / 3.0), 0.67);
}

TEST(InputQueries, ThreeAndFourValues) {
  TInputQueryOptions a = Opt(0, 10, 1, "A"), b = Opt(0, 10, 2, "B"), c = Opt(0, 10, 3, "C"), d = Opt(0, 10, 4, "D");
  QPoint pt = Unset();
  Answer<TFormInputQuery_Edit3>([](TFormInputQuery_Edit3* f) {
    // With three values the title is built from the first two captions only; "C" does not appear.
    EXPECT_EQ(f->windowTitle(), "A B");
    // Index 2 is the third value, so the 30 lands in c and is cut to its maximum of 10.
    f->SpinEdits[2]->SetText("30");
    f->accept();
  });
  ASSERT_TRUE(InputQuery_ThreeValues(a, b, c, pt, sp_TopLEft));
  EXPECT_EQ(c.Value, 10);

  d.ValueCaption = "Bottom edge";
  Answer<TFormInputQuery_Edit4>([](TFormInputQuery_Edit4* f) {
    EXPECT_EQ(f->windowTitle(), "A BC D");  // no space between the second and the third
    EXPECT_EQ(f->Labels[3]->text(), "Bottom edge");
    // This edit is thrown away by the reject below, so a.Value has to remain 1.
    f->SpinEdits[0]->SetText("6");
    f->reject();
  });
  EXPECT_FALSE(InputQuery_FourValues(a, b, c, d, pt, sp_TopLEft));
  EXPECT_EQ(a.Value, 1);
}

TEST(InputQueries, SlidersWithChoices) {
  // The fractional limits of a test the rounding to whole slider steps. The range of c is empty,
  // its maximum lying below its minimum, and its panel is expected to be hidden.
  TInputQueryOptions a = Opt(-10.4, 10.6, 3.5, "Light", "Amount"), b = Opt(200, 300, 250, "Dark"), c = Opt(0, -1, 7);
  std::vector<std::array<double, 3>> notified;
  // Only a carries a handler, yet it is told about a move of the second slider and receives all
  // three positions. It refers to the local vector, which must outlive the query.
  a.NotifyEventPointer = [&](TObject*, const std::array<double, 3>& v, int32_t code) {
    EXPECT_EQ(code, 12);
    notified.push_back(v);
  };
  TInputQuerySelection sel;
  sel.Selected = 1;
  TStringList choices;
  choices.Add("one");
  choices.Add("two");
  choices.Add("three");
  QPoint pt = Unset();
  Answer<TFormInputQuery_Slider3>([](TFormInputQuery_Slider3* f) {
    EXPECT_EQ(f->windowTitle(), "Light Dark");
    EXPECT_FALSE(f->Panels[0]->isHidden());
    EXPECT_TRUE(f->Panels[2]->isHidden());
    // The limits are rounded to the nearest whole number: -10.4 becomes -10 and 10.6 becomes 11.
    EXPECT_EQ(f->Sliders[0]->MinValue(), -10);
    EXPECT_EQ(f->Sliders[0]->MaxValue(), 11);
    EXPECT_EQ(f->Sliders[0]->SliderPos(), 4);  // 3.5 rounds to even
    EXPECT_EQ(f->Sliders[1]->MinValue(), 200);
    EXPECT_TRUE(f->Sliders[0]->ShowUnits());
    EXPECT_EQ(f->ComboBox1->currentIndex(), 1);
    EXPECT_EQ(f->ValueLabels[0]->x(), f->NameLabels[0]->x() + f->NameLabels[0]->width() + 5);
    // A negative wheel delta moves the slider up by the increment of 1, from 250 to 251.
    f->Sliders[1]->ForceMouseWheel(-120);
    EXPECT_EQ(f->ValueLabels[1]->text(), "251");
    EXPECT_EQ(f->Sliders[1]->Hint(), "251");
    f->ComboBox1->setCurrentIndex(2);
    f->accept();
  });
  ASSERT_TRUE(InputQuery_Sliders(a, b, c, sel, &choices, pt, sp_TopLEft));
  // Only the wheel step notifies; filling the form, changing the combo box and accepting add no
  // further calls.
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0], (std::array<double, 3>{4, 251, 50}));
  // The first slider was never moved, but accepting writes its rounded position, so 3.5 comes back
  // as 4.
  EXPECT_EQ(a.Value, 4);
  EXPECT_EQ(b.Value, 251);
  EXPECT_EQ(c.Value, 50);  // hidden, yet written with its slider's position
  EXPECT_EQ(sel.Selected, 2);

  Answer<TFormInputQuery_Slider3>([](TFormInputQuery_Slider3* f) {
    // Without a list of choices the panel for them is hidden, and the rejected query keeps the
    // earlier selection of 2.
    EXPECT_TRUE(f->Panel_Extra->isHidden());
    f->reject();
  });
  EXPECT_FALSE(InputQuery_Sliders(a, b, c, sel, nullptr, pt, sp_TopLEft));
  EXPECT_EQ(sel.Selected, 2);
}

TEST(InputQueries, GreyLevelAndText) {
  TInputQueryOptions g = Opt(0, 255, 100);
  QPoint pt(10, 10);
  Answer<TForm_IQ_PickGrayscaleColor>([](TForm_IQ_PickGrayscaleColor* f) {
    // The item index runs against the grey level: level 100 is item 255 - 100 = 155.
    EXPECT_EQ(f->GradientBar->ItemIndex(), 155);
    Click(f->GradientBar, {5, 200});  // row 200 is grey level 200
    f->ButtonOk->click();
  });
  ASSERT_TRUE(InputQuery_PickGrayscale(g, pt));
  EXPECT_EQ(g.Value, 200);

  TInputTextQueryOptions t;
  t.Text = "old";
  t.Caption = "Name";
  t.ValueCaption = "Layer name:";
  Answer<TFormInputQuery_EditText>([](TFormInputQuery_EditText* f) {
    EXPECT_EQ(f->Label1->text(), "Layer name:");
    f->Edit_Text->setText("new");
    f->ButtonOk->click();
  });
  ASSERT_TRUE(InputQuery_Text(t, pt, sp_TopLEft));
  EXPECT_EQ(t.Text, "new");
  Answer<TFormInputQuery_EditText>([](TFormInputQuery_EditText* f) {
    f->Edit_Text->setText("lost");
    f->close();  // closing the window cancels
  });
  EXPECT_FALSE(InputQuery_Text(t, pt, sp_TopLEft));
  EXPECT_EQ(t.Text, "new");
}

TEST(InputQueries, Font) {
  TInputFontQueryOptions o;
  // The family is given in lower case and still selects the list entry "DejaVu Sans", so the match
  // ignores case. The test needs that font to be installed.
  o.Family = "dejavu sans";
  o.Style = fsItalic;
  o.Color = 0x0000FF;
  o.FontWidth = 10;
  o.FontHeight = 20;
  o.PreviewText = "Abc";
  QPoint pt = Unset();
  Answer<TFormInputQuery_Font>([](TFormInputQuery_Font* f) {
    EXPECT_EQ(f->windowTitle(), "Choose Font");
    EXPECT_EQ(f->FontListBox1->SelectedFontName(), "DejaVu Sans");
    EXPECT_TRUE(f->CheckBox_Italic->isChecked());
    EXPECT_EQ(f->SpinEdit_Width->toolTip(), "Size of Text Character (width)");
    // 10 x 3 characters x 1.3 wide, 20 high, drawn once shown.
    EXPECT_EQ(f->PreviewBitmap().size(), QSize(39, 20));
    f->CheckBox_Bold->setChecked(true);
    // Changing the height redraws the preview at once, so its bitmap can be measured while the
    // form is still open.
    f->SpinEdit_Height->setValue(30);
    EXPECT_EQ(f->PreviewBitmap().height(), 30);
    Click(f->HSVPicker1, {0, 0});  // hue 0, full saturation: red, copied into the colour box
    EXPECT_EQ(f->ColorBox1->Color(), 0x0000FFu);
    // Row -1 clears the list's selection; accepting without a selected font returns the family
    // "system".
    f->FontListBox1->setCurrentRow(-1);
    Click(f->ButtonOk, {5, 5});
  });
  ASSERT_TRUE(InputQuery_Font(o, pt, sp_TopLEft));
  EXPECT_EQ(o.Family, "system");
  // Italic came in with the options and bold was ticked in the form; the result combines both
  // flags.
  EXPECT_EQ(o.Style, fsBold | fsItalic);
  EXPECT_EQ(o.FontHeight, 30);
  EXPECT_EQ(o.FontWidth, 10);

  Answer<TFormInputQuery_Font>([](TFormInputQuery_Font* f) {
    f->SpinEdit_Width->setValue(99);
    f->ButtonCancel->click();
  });
  EXPECT_FALSE(InputQuery_Font(o, pt, sp_TopLEft));
  EXPECT_EQ(o.FontWidth, 10);
}

TEST(InputQueries, ButtonsAndAnswers) {
  TStringList opts;
  opts.Add("Keep");
  opts.Add("Replace");
  TInputQueryMultipleOptions m;
  m.Caption = "Layer";
  m.Text = "What now?";
  // Only a pointer to the list is stored, so opts has to live until the query returns.
  m.Options = &opts;
  QPoint pt = Unset();
  Answer<TFormInputQuery_multiplebuttons>([](TFormInputQuery_multiplebuttons* f) {
    EXPECT_EQ(f->ChosenOption, 0);
    ASSERT_EQ(f->Buttons.size(), 2u);
    EXPECT_EQ(f->Buttons[0]->geometry(), QRect(6, 0, 100, 28));
    // The second button starts 144 pixels to the right of the first, which is at 6.
    EXPECT_EQ(f->Buttons[1]->x(), 150);
    f->Buttons[1]->click();
  });
  ASSERT_TRUE(InputQuery_MultipleButtons(m, pt, sp_TopLEft));
  EXPECT_EQ(m.Choice, 1);

  TStringList answers;
  for (const char* a : {"Yes", "No", "Always"}) answers.Add(a);
  // The answer is both input and output: on entry 2 makes the third button the default, on return
  // it holds the index of the button pressed.
  int32_t answer = 2;
  Answer<TFormConfirmMultiple>([](TFormConfirmMultiple* f) {
    // A null details list hides the memo, and the false flag hides the extra panel.
    EXPECT_TRUE(f->Memo1->isHidden());
    EXPECT_TRUE(f->Panel_Extra->isHidden());
    ASSERT_EQ(f->Buttons.size(), 3u);
    // 420 wide: gap 6, width min(400 / 3, 140) = 133, first left (420 - 3 x 139) / 2 = 1.
    EXPECT_EQ(f->Buttons[0]->geometry(), QRect(1, 6, 133, 28));
    // One button and one gap further on: 1 + 133 + 6 = 140.
    EXPECT_EQ(f->Buttons[1]->x(), 140);
    EXPECT_TRUE(f->Buttons[2]->isDefault());
    f->Buttons[1]->click();
  });
  ASSERT_TRUE(InputQuery_ConfirmMultiple(answer, answers, "Save?", nullptr, false, 0, 0, "", "", "", pt, sp_TopLEft));
  EXPECT_EQ(answer, 1);
}

TEST(InputQueries, LinksOpenOnlyWebAddresses) {
  for (const char* ok : {"http://example.org/a", "HTTPS://example.org"})
    EXPECT_TRUE(InputQuery_IsWebAddress(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "https://", "", "ftp://x.org"})
    EXPECT_FALSE(InputQuery_IsWebAddress(bad)) << bad;

  UrlCatcher catcher;
  // The file scheme is caught too, so a local link that slipped through would show up in the list
  // instead of reaching the desktop.
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  TStringList answers, details;
  answers.Add("Close");
  details.Add("line one");
  for (const char* link : {"file:///etc/passwd", "https://example.org/news"}) {
    int32_t answer = 0;
    QPoint pt = Unset();
    Answer<TFormConfirmMultiple>([](TFormConfirmMultiple* f) {
      EXPECT_FALSE(f->Memo1->isHidden());
      EXPECT_EQ(f->Memo1->toPlainText(), "line one");
      EXPECT_EQ(f->Button_Extra_Link->text(), "More");
      f->Button_Extra_Link->click();
      // Clicking the link leaves the dialog open, so it is closed here, which makes the query
      // return false.
      f->reject();
    });
    EXPECT_FALSE(InputQuery_ConfirmMultiple(answer, answers, "News", &details, true, 0xFFFFFF, 0, "New version",
                                            "More", link, pt, sp_TopLEft));
  }
  // URL handlers are registered for the whole process while catcher is a local object, so they
  // must be removed before it is destroyed.
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("https://example.org/news")});
}

TEST(InputQueries, ChooseFolder) {
  QTemporaryDir dir;
  const std::string path = StdStr(dir.path());
  // An empty or missing folder falls back to the root; an existing one is returned unchanged,
  // without a trailing slash.
  EXPECT_EQ(InputQuery_StartFolder(""), "/");
  EXPECT_EQ(InputQuery_StartFolder(path + "/missing"), "/");
  EXPECT_EQ(InputQuery_StartFolder(path), path);

  std::string folder = path;
  QPoint pt = Unset();
  Answer<TFormChooseFolder>([&](TFormChooseFolder* f) {
    EXPECT_EQ(f->windowTitle(), "Choose Folder");
    EXPECT_TRUE(f->Button_Default->isHidden());
    EXPECT_EQ(f->SelectedFolder(), path);
    f->ButtonOk->click();
  });
  ASSERT_TRUE(InputQuery_ChooseFolder(folder, "", pt, sp_TopLEft));
  // An accepted folder comes back with a slash appended, although SelectedFolder reported it
  // without one.
  EXPECT_EQ(folder, path + "/");

  folder = "";
  Answer<TFormChooseFolder>([&](TFormChooseFolder* f) {
    EXPECT_EQ(f->SelectedFolder(), "/");
    EXPECT_FALSE(f->Button_Default->isHidden());
    // The default button appears only when a default path is passed. It changes the selection but
    // does not close the form.
    f->Button_Default->click();
    EXPECT_EQ(f->SelectedFolder(), path);
    f->ButtonCancel->click();
  });
  EXPECT_FALSE(InputQuery_ChooseFolder(folder, path, pt, sp_TopLEft));
  // Cancelling keeps the caller's empty string, not the "/" that the form had started from.
  EXPECT_EQ(folder, "");
}

TEST(InputQueries, Placement) {
  // Area 800 wide, form 200 wide.
  EXPECT_EQ(InputQuery_PlaceCoordinate(-12345, 37, 200, 800, sp_center), 37);
  EXPECT_EQ(InputQuery_PlaceCoordinate(100, 0, 200, 800, sp_TopLEft), 100);
  // Centring subtracts half the form: 300 - 200 / 2 = 200. Anchoring the far edge subtracts all of
  // it: 300 - 200 = 100.
  EXPECT_EQ(InputQuery_PlaceCoordinate(300, 0, 200, 800, sp_center), 200);
  EXPECT_EQ(InputQuery_PlaceCoordinate(300, 0, 200, 800, sp_BottomRight), 100);
  EXPECT_EQ(InputQuery_PlaceCoordinate(790, 0, 200, 800, sp_TopLEft), 600);  // back inside
  // 50 - 200 = -150 would lie off the area, so the result is raised to 0.
  EXPECT_EQ(InputQuery_PlaceCoordinate(50, 0, 200, 800, sp_BottomRight), 0);

  TInputQueryOptions o = Opt(0, 10, 5);
  const QSize area = InputQuery_UsableArea();
  QPoint corner(area.width() - 5, area.height() - 5);
  QRect placed;
  Answer<TFormInputQuery_Edit1>([&](TFormInputQuery_Edit1* f) {
    // The geometry is copied while the dialog is open, and it includes the window frame, which
    // must fit into the area as well.
    placed = f->frameGeometry();
    f->reject();
  });
  InputQuery_Value(o, corner, sp_TopLEft);
  EXPECT_EQ(placed.x(), area.width() - placed.width());
  EXPECT_EQ(placed.y(), area.height() - placed.height());
}

TEST(InputQueries, TimedNoticeClosesItself) {
  QPoint pt(100, 50);
  // The width of -12345 means "fit the text", which gives the text's advance plus 20 pixels.
  InputQuery_ShowTimedInfo("Saved", 1500, -12345, pt, sp_TopLEft);
  ASSERT_FALSE(FormTimedInfo.isNull());
  // The plain pointer is kept only to prove that the second call returns the same window.
  TFormTimedInfo* f = FormTimedInfo;
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->Label1->text(), "Saved");
  EXPECT_EQ(f->Timer1->interval(), 1500);
  EXPECT_TRUE(f->Timer1->isActive());
  EXPECT_EQ(f->width(), QFontMetrics(f->Label1->font()).horizontalAdvance("Saved") + 20);
  EXPECT_EQ(f->pos(), QPoint(100, 50));
  // A second notice reuses the window.
  InputQuery_ShowTimedInfo("Saved again", 500, 300, pt, sp_center);
  EXPECT_EQ(FormTimedInfo.data(), f);
  EXPECT_EQ(f->width(), 300);
  // The timer handler is called directly, so the test need not wait for the 500 ms interval.
  f->Timer1Timer();
  // Deferred deletions are normally handled by the event loop, which is not running here, so they
  // are delivered by hand before the guarded pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(FormTimedInfo.isNull());
}

TEST(MessageQueries, FileExistsAndShow) {
  QTemporaryDir dir;
  const std::string file = StdStr(dir.filePath("a.png"));
  EXPECT_EQ(MessageQuery_FileExists(file), 2);  // missing: nothing shown
  { std::FILE* fp = std::fopen(file.c_str(), "w"); std::fclose(fp); }
  QString text;
  OnNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    text = box->text();
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(MessageQuery_FileExists(file), mrYes);
  EXPECT_EQ(text, QStr("File already exists (" + file + "), do you want to overwrite it?"));
  OnNextModal([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
  EXPECT_EQ(MessageQuery_FileExists(file), mrNo);

  TQueryOptions q;
  // A value no button returns, which proves that InitQueryOptions overwrites the field.
  q.ModalResult = 99;
  InitQueryOptions(q);
  EXPECT_EQ(q.ModalResult, mrCancel);
  EXPECT_EQ(q.WindowPos, QPoint(-12345, -12345));
  EXPECT_EQ(q.DlgType, mtInformation);
  q.MessageStr = "Retry?";
  q.DlgBtns = MsgDlgButtons({mbRetry, mbAbort});
  q.WindowPos = QPoint(20, 30);
  QPoint at;
  OnNextModal([&](QWidget* w) {
    // The position is read before the click, while the box is still on screen.
    at = w->pos();
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Retry)->click();
  });
  MessageQuery_Show(q);
  EXPECT_EQ(q.ModalResult, mrRetry);
  EXPECT_EQ(at, QPoint(20, 30));
}

#include "QueriesTest.moc"
